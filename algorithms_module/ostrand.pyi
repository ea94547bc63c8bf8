"""Vorta Algorithms: High-performance C++ implementations"""

# Every class family exists twice: the F classes take and return float32
# arrays, the D classes float64. The private generic bases below hold what
# the two variants share; they do not exist at run time.

from typing import ClassVar, Generic, Never, SupportsIndex, SupportsInt, TypeVar, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

_Scalar = TypeVar("_Scalar", np.float32, np.float64)
_Metric = TypeVar("_Metric")
_Algorithm = TypeVar("_Algorithm")
_Config = TypeVar("_Config")
_Result = TypeVar("_Result")
_Node = TypeVar("_Node")
_Edge = TypeVar("_Edge")
_Graph = TypeVar("_Graph")

__version__: str

class _pybind11_type(type): ...
class _pybind11_object(metaclass=_pybind11_type): ...

class _Enum(_pybind11_object):
    def __init__(self, value: SupportsInt | SupportsIndex) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    def __getstate__(self) -> int: ...
    def __setstate__(self, state: SupportsInt | SupportsIndex, /) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

# Distance matrices

class _DistanceConfig(_pybind11_object, Generic[_Metric]):
    metric: _Metric
    use_simd: bool
    use_openmp: bool
    block_size: int
    def __init__(self) -> None: ...

class _DistanceMatrixComputer(_pybind11_object, Generic[_Config, _Scalar]):
    def __init__(self, config: _Config = ...) -> None: ...
    def compute(self, points: ArrayLike, n_points: SupportsIndex, dim: SupportsIndex) -> NDArray[_Scalar]:
        """Compute full distance matrix"""
    def compute_pairwise(
        self, set_a: ArrayLike, n_a: SupportsIndex, set_b: ArrayLike, n_b: SupportsIndex, dim: SupportsIndex
    ) -> NDArray[_Scalar]: ...

class DistanceMetricDistanceMatrixComputerF(_Enum):
    __members__: ClassVar[dict[str, DistanceMetricDistanceMatrixComputerF]]
    EUCLIDEAN: ClassVar[DistanceMetricDistanceMatrixComputerF]
    MANHATTAN: ClassVar[DistanceMetricDistanceMatrixComputerF]
    COSINE: ClassVar[DistanceMetricDistanceMatrixComputerF]
    CHEBYSHEV: ClassVar[DistanceMetricDistanceMatrixComputerF]

class DistanceConfigDistanceMatrixComputerF(_DistanceConfig[DistanceMetricDistanceMatrixComputerF]): ...
class DistanceMatrixComputerF(_DistanceMatrixComputer[DistanceConfigDistanceMatrixComputerF, np.float32]): ...

class DistanceMetricDistanceMatrixComputerD(_Enum):
    __members__: ClassVar[dict[str, DistanceMetricDistanceMatrixComputerD]]
    EUCLIDEAN: ClassVar[DistanceMetricDistanceMatrixComputerD]
    MANHATTAN: ClassVar[DistanceMetricDistanceMatrixComputerD]
    COSINE: ClassVar[DistanceMetricDistanceMatrixComputerD]
    CHEBYSHEV: ClassVar[DistanceMetricDistanceMatrixComputerD]

class DistanceConfigDistanceMatrixComputerD(_DistanceConfig[DistanceMetricDistanceMatrixComputerD]): ...
class DistanceMatrixComputerD(_DistanceMatrixComputer[DistanceConfigDistanceMatrixComputerD, np.float64]): ...

# k-nearest neighbours

class _KNNConfig(_pybind11_object, Generic[_Algorithm, _Metric]):
    k: int
    algorithm: _Algorithm
    metric: _Metric
    use_openmp: bool
    def __init__(self) -> None: ...

class _KNNResult(_pybind11_object, Generic[_Scalar]):
    # Made by the module only: calling the class raises TypeError.
    def __init__(self, *args: Never, **kwargs: Never) -> None: ...
    # Row-major n_points x k; a row's neighbours ascend by distance.
    @property
    def distances(self) -> list[float]: ...
    @property
    def indices(self) -> list[int]: ...
    @property
    def n_points(self) -> int: ...
    @property
    def k(self) -> int: ...
    def to_numpy(self) -> tuple[NDArray[_Scalar], NDArray[np.uint64]]: ...

class _KNNComputer(_pybind11_object, Generic[_Config, _Result]):
    def __init__(self, config: _Config = ...) -> None: ...
    def compute(self, points: ArrayLike, n_points: SupportsIndex, dim: SupportsIndex) -> _Result:
        """Compute k-NN for all points"""
    def compute_query(
        self, reference: ArrayLike, n_ref: SupportsIndex, queries: ArrayLike, n_query: SupportsIndex, dim: SupportsIndex
    ) -> _Result: ...

class KNNAlgorithmKNNComputerF(_Enum):
    __members__: ClassVar[dict[str, KNNAlgorithmKNNComputerF]]
    BRUTE_FORCE: ClassVar[KNNAlgorithmKNNComputerF]

class KNNMetricKNNComputerF(_Enum):
    __members__: ClassVar[dict[str, KNNMetricKNNComputerF]]
    EUCLIDEAN: ClassVar[KNNMetricKNNComputerF]
    MANHATTAN: ClassVar[KNNMetricKNNComputerF]
    COSINE: ClassVar[KNNMetricKNNComputerF]

class KNNConfigKNNComputerF(_KNNConfig[KNNAlgorithmKNNComputerF, KNNMetricKNNComputerF]): ...
class KNNResultKNNComputerF(_KNNResult[np.float32]): ...
class KNNComputerF(_KNNComputer[KNNConfigKNNComputerF, KNNResultKNNComputerF]): ...

class KNNAlgorithmKNNComputerD(_Enum):
    __members__: ClassVar[dict[str, KNNAlgorithmKNNComputerD]]
    BRUTE_FORCE: ClassVar[KNNAlgorithmKNNComputerD]

class KNNMetricKNNComputerD(_Enum):
    __members__: ClassVar[dict[str, KNNMetricKNNComputerD]]
    EUCLIDEAN: ClassVar[KNNMetricKNNComputerD]
    MANHATTAN: ClassVar[KNNMetricKNNComputerD]
    COSINE: ClassVar[KNNMetricKNNComputerD]

class KNNConfigKNNComputerD(_KNNConfig[KNNAlgorithmKNNComputerD, KNNMetricKNNComputerD]): ...
class KNNResultKNNComputerD(_KNNResult[np.float64]): ...
class KNNComputerD(_KNNComputer[KNNConfigKNNComputerD, KNNResultKNNComputerD]): ...

# Mapper. Edges, adjacency and components name nodes by their position in
# `nodes`. Nodes, edges, graphs and results are made only by the algorithm.

class _MapperNode(_pybind11_object):
    # Made by the module only: calling the class raises TypeError.
    def __init__(self, *args: Never, **kwargs: Never) -> None: ...
    id: int
    point_indices: list[int]
    centroid: list[float]
    def size(self) -> int: ...

class _MapperEdge(_pybind11_object):
    # Made by the module only: calling the class raises TypeError.
    def __init__(self, *args: Never, **kwargs: Never) -> None: ...
    source: int
    target: int
    weight: float
    overlap_size: int

class _MapperGraph(_pybind11_object, Generic[_Node, _Edge]):
    # Made by the module only: calling the class raises TypeError.
    def __init__(self, *args: Never, **kwargs: Never) -> None: ...
    nodes: list[_Node]
    edges: list[_Edge]
    def n_nodes(self) -> int: ...
    def n_edges(self) -> int: ...
    def build_adjacency(self) -> None: ...

class _MapperResult(_pybind11_object, Generic[_Graph]):
    # Made by the module only: calling the class raises TypeError.
    def __init__(self, *args: Never, **kwargs: Never) -> None: ...
    graph: _Graph
    filter_values: list[float]
    # Point indices of each cover set: clustering them is left to the caller.
    cover_sets: list[list[int]]
    metadata: dict[str, float]

class _MapperConfig(_pybind11_object):
    cover_resolution: int
    cover_overlap: float
    return_graph: bool
    compute_meta: bool
    def __init__(self) -> None: ...

class _MapperAlgorithm(_pybind11_object, Generic[_Config, _Result]):
    def __init__(self, config: _Config = ...) -> None: ...
    def compute(self, point_cloud: ArrayLike, n_points: SupportsIndex, dim: SupportsIndex) -> _Result:
        """Run mapper algorithm on point cloud"""

class MapperNodeMapperAlgorithmF(_MapperNode): ...
class MapperEdgeMapperAlgorithmF(_MapperEdge): ...
class MapperGraphMapperAlgorithmF(_MapperGraph[MapperNodeMapperAlgorithmF, MapperEdgeMapperAlgorithmF]): ...
class MapperResultMapperAlgorithmF(_MapperResult[MapperGraphMapperAlgorithmF]): ...
class MapperConfigMapperAlgorithmF(_MapperConfig): ...
class MapperAlgorithmF(_MapperAlgorithm[MapperConfigMapperAlgorithmF, MapperResultMapperAlgorithmF]): ...

@overload
def connected_components(graph: MapperGraphMapperAlgorithmF) -> list[list[int]]:
    """Find connected components of mapper graph"""
@overload
def connected_components(graph: MapperGraphMapperAlgorithmD) -> list[list[int]]:
    """Find connected components of mapper graph"""

class MapperNodeMapperAlgorithmD(_MapperNode): ...
class MapperEdgeMapperAlgorithmD(_MapperEdge): ...
class MapperGraphMapperAlgorithmD(_MapperGraph[MapperNodeMapperAlgorithmD, MapperEdgeMapperAlgorithmD]): ...
class MapperResultMapperAlgorithmD(_MapperResult[MapperGraphMapperAlgorithmD]): ...
class MapperConfigMapperAlgorithmD(_MapperConfig): ...
class MapperAlgorithmD(_MapperAlgorithm[MapperConfigMapperAlgorithmD, MapperResultMapperAlgorithmD]): ...

# DiagramConv1D

class _DiagramConvConfig(_pybind11_object):
    in_channels: int
    out_channels: int
    kernel_size: int
    stride: int
    use_persistence_weighting: bool
    def __init__(self) -> None: ...

class _DiagramConv1D(_pybind11_object, Generic[_Config, _Scalar]):
    def __init__(self, config: _Config = ...) -> None: ...
    # diagram: batch_size x n_pairs (birth, death, dimension) rows, all finite.
    def forward(
        self, diagram: ArrayLike, features: ArrayLike, batch_size: SupportsIndex, n_pairs: SupportsIndex
    ) -> NDArray[_Scalar]: ...

class DiagramConvConfigDiagramConv1DF(_DiagramConvConfig): ...
class DiagramConv1DF(_DiagramConv1D[DiagramConvConfigDiagramConv1DF, np.float32]): ...
class DiagramConvConfigDiagramConv1DD(_DiagramConvConfig): ...
class DiagramConv1DD(_DiagramConv1D[DiagramConvConfigDiagramConv1DD, np.float64]): ...

# Module functions: float32 only.

def pairwise_distances(points: ArrayLike, n_points: SupportsIndex, dim: SupportsIndex) -> NDArray[np.float32]:
    """Compute pairwise distance matrix (convenience function)"""

def knn(
    points: ArrayLike, n_points: SupportsIndex, dim: SupportsIndex, k: SupportsIndex = 5
) -> tuple[NDArray[np.float32], NDArray[np.uint64]]:
    """Compute k-nearest neighbors (convenience function)"""

HAS_OPENMP: bool
HAS_SIMD: bool
HAS_CUDA: bool
