"""Persistence of a complex described as a stream of add/remove events."""

import pyvorta_internal as pv


def _show(title, events):
    result = pv.update_persistence(events)
    print(f"  {title}: betti numbers {result['betti_numbers']}")
    for birth, death, dim in result["pairs"]:
        print(f"    dimension {dim}: born {birth:g}, dies {death:g}")


def run() -> None:
    print("Event-stream persistence (filtration = simplex dimension)")
    hollow = [("add", [0]), ("add", [1]), ("add", [2]),
              ("add", [0, 1]), ("add", [1, 2]), ("add", [0, 2])]
    _show("hollow triangle", hollow)
    _show("filled triangle", hollow + [("add", [0, 1, 2])])
    _show("edge [1, 2] removed again", hollow + [("remove", [1, 2])])
    try:
        pv.update_persistence([("add", [0, 1])])
    except RuntimeError as err:
        print(f"  an edge before its vertices: RuntimeError: {err}")


if __name__ == "__main__":
    run()
