"""What the point converters say about a ragged nested list, which depends on NumPy.

NumPy 1.24 and later refuse to make an array of it; older releases make a 1-D
object array (with a deprecation warning), which is then no 2-D array.
"""

import warnings

import numpy as np


def _numpy_refuses_ragged() -> bool:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            np.asarray([[0.0], [1.0, 2.0]])
        except ValueError:
            return True
    return False


RAGGED_POINTS_MESSAGE = ("points must be a 2D array-like object" if _numpy_refuses_ragged()
                         else "points must be a 2D array")
