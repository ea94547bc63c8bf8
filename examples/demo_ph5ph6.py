"""A long-lived persistence engine: features, metrics and reproducibility checks."""

import math

import pyvorta_internal as pv


def run() -> None:
    print("PH5PH6Engine (Vietoris-Rips at radius 1.0)")
    engine = pv.PH5PH6Engine()
    square = [[0.0, 0.0], [0.8, 0.0], [0.8, 0.8], [0.0, 0.8]]
    features = engine.compute_persistence_cohomology(square, 2)
    print(f"  square of side 0.8: {len(features)} features")
    for (dim, index), value in features:
        shown = "essential" if math.isinf(value) else f"persistence {value:.4f}"
        print(f"    #{index} dimension {dim}: {shown}")
    m = engine.get_computation_metrics()
    print(f"  metrics: {m.final_simplices} pairs kept, ratio {m.compression_ratio}, "
          f"~{m.peak_memory_bytes} bytes, {m.computation_time_ms:.3f} ms")
    print(f"  deterministic across two runs: {engine.validate_deterministic_result(square, 2)}")
    print(f"  stable over 5 runs: {engine.run_stability_test(square, 2, 5)}")
    try:
        engine.compute_persistence_hybrid(square, 0)
    except ValueError as err:
        print(f"  max_dimension 0: ValueError: {err}")
    config = pv.PH5PH6Config()
    config.max_iterations = 0
    try:
        pv.PH5PH6Engine(config)
    except ValueError as err:
        print(f"  max_iterations 0: ValueError: {err}")


if __name__ == "__main__":
    run()
