"""DiagramConv1D: a fixed convolution over the pairs of persistence diagrams."""

import numpy as np

import ostrand


def run() -> None:
    # Two diagrams of four (birth, death, dimension) pairs each.
    diagram = np.array([
        [[0.0, 1.0, 0], [0.2, 0.5, 0], [0.1, 2.0, 1], [0.4, 0.4, 1]],
        [[0.0, 3.0, 0], [0.5, 0.6, 0], [1.0, 1.5, 1], [0.3, 0.9, 1]],
    ], dtype=np.float32)
    batch, pairs = diagram.shape[:2]
    # One feature channel per pair: here simply the persistence itself.
    features = (diagram[:, :, 1] - diagram[:, :, 0])[:, None, :]

    config = ostrand.DiagramConvConfigDiagramConv1DF()
    config.out_channels = 2
    config.kernel_size = 3
    print(f"DiagramConv1DF: in={config.in_channels} out={config.out_channels} "
          f"kernel={config.kernel_size} persistence weighting={config.use_persistence_weighting}")
    layer = ostrand.DiagramConv1DF(config)
    out = layer.forward(diagram, features, batch, pairs)
    print(f"  output shape {out.shape}: one row per diagram, {config.out_channels} channel blocks of {pairs}")
    for b, row in enumerate(out.reshape(batch, config.out_channels, pairs)):
        for o, values in enumerate(row):
            print(f"  diagram {b} channel {o}: " + " ".join(f"{v:+.5f}" for v in values))
    again = ostrand.DiagramConv1DF(config).forward(diagram, features, batch, pairs)
    print(f"  a second layer from the same config gives the same output: {np.array_equal(out, again)}")
    try:
        layer.forward(diagram, features[:, :, :3], batch, pairs)
    except ValueError as error:
        print(f"  wrong feature count -> ValueError: {error}")


if __name__ == "__main__":
    run()
