import time
from decimal import Decimal

import numpy as np
import pytest

import ostrand

VARIANTS = {
    np.float32: (ostrand.DiagramConv1DF, ostrand.DiagramConvConfigDiagramConv1DF),
    np.float64: (ostrand.DiagramConv1DD, ostrand.DiagramConvConfigDiagramConv1DD),
}
DTYPES = list(VARIANTS)


def make_config(dtype, in_channels=1, out_channels=1, kernel_size=5, weighting=True, stride=1):
    config = VARIANTS[dtype][1]()
    config.in_channels = in_channels
    config.out_channels = out_channels
    config.kernel_size = kernel_size
    config.stride = stride
    config.use_persistence_weighting = weighting
    return config


def layer(dtype, *args, **kwargs):
    return VARIANTS[dtype][0](make_config(dtype, *args, **kwargs))


def mt19937_raw(seed, count):
    """Raw 32-bit outputs of the reference Mersenne Twister seeded by init_genrand(seed)."""
    key, pos = np.random.RandomState(seed).get_state()[1:3]
    engine = np.random.MT19937()
    engine.state = {"bit_generator": "MT19937", "state": {"key": key, "pos": pos}}
    return engine.random_raw(count).astype(np.uint64)


def oracle_weights(dtype, in_channels, out_channels, kernel_size):
    seed = ((out_channels * 19349663) ^ (kernel_size * 83492791) ^ (in_channels * 73856093)) & 0xFFFFFFFF
    raw = mt19937_raw(seed, 2 * in_channels * out_channels * kernel_size)
    a, b = raw[0::2], raw[1::2]
    v = 2.0 * (((b << np.uint64(21)) + (a >> np.uint64(11))).astype(np.float64) * 2.0**-53) - 1.0
    q = 2.0 / ((in_channels * 2.0) * kernel_size)
    weights = v.astype(dtype) * np.sqrt(dtype(q))
    return weights.reshape(out_channels, in_channels, kernel_size)


def oracle_conv(weights, features, bias_free=True):
    """Zero-padded convolution, one accumulator per output taking (channel, tap) in order, all in the input dtype."""
    out_channels, in_channels, kernel_size = weights.shape
    batch, _, pairs = features.shape
    half = kernel_size // 2
    out = np.zeros((batch, out_channels, pairs), dtype=features.dtype)
    for o in range(out_channels):
        for c in range(in_channels):
            for t in range(kernel_size):
                shift = t - half
                lo, hi = max(0, -shift), min(pairs, pairs - shift)
                if lo < hi:
                    out[:, o, lo:hi] = out[:, o, lo:hi] + weights[o, c, t] * features[:, c, lo + shift:hi + shift]
    return features.dtype.type(0) + out  # the zero bias


def random_diagram(rng, batch, pairs, dtype):
    birth = rng.uniform(0, 3, size=(batch, pairs))
    death = birth + rng.uniform(-1, 3, size=(batch, pairs))
    death[:, ::4] = birth[:, ::4]
    return np.stack([birth, death, rng.integers(0, 3, size=(batch, pairs))], axis=-1).astype(dtype)


@pytest.mark.parametrize("dtype", DTYPES)
def test_config_defaults_and_range(dtype):
    config = VARIANTS[dtype][1]()
    assert (config.in_channels, config.out_channels, config.kernel_size, config.stride,
            config.use_persistence_weighting) == (1, 1, 5, 1, True)
    config.stride = -3
    config.kernel_size = 2**31 - 1
    assert (config.stride, config.kernel_size) == (-3, 2**31 - 1)
    config.out_channels = np.int64(4)
    # True integers only: a NumPy float or a Decimal would be truncated silently.
    for field in ("in_channels", "out_channels", "kernel_size", "stride"):
        for bad in (2**31, -2**31 - 1, 1.0, np.float32(2.5), Decimal("2.5"), "3", None):
            with pytest.raises(TypeError):
                setattr(config, field, bad)
    assert (config.in_channels, config.out_channels, config.kernel_size, config.stride) == (1, 4, 2**31 - 1, -3)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape", [(1, 1, 5), (3, 2, 4), (2, 3, 1), (1, 2, 8)])
def test_weights_match_reference_generator(dtype, shape):
    in_channels, out_channels, kernel_size = shape
    conv = layer(dtype, in_channels, out_channels, kernel_size, weighting=False)
    # Batch entry c carries a one-hot at channel c, pair kernel_size - 1 - half,
    # so output position p reads tap kernel_size - 1 - p: the output shows every weight.
    pairs = kernel_size
    features = np.zeros((in_channels, in_channels, pairs), dtype=dtype)
    for c in range(in_channels):
        features[c, c, kernel_size - 1 - kernel_size // 2] = 1
    out = conv.forward(np.zeros(in_channels * pairs * 3), features, in_channels, pairs)
    got = out.reshape(in_channels, out_channels, pairs)[:, :, ::-1].transpose(1, 0, 2)
    np.testing.assert_array_equal(got, oracle_weights(dtype, in_channels, out_channels, kernel_size))


def test_default_layer_known_values():
    np.testing.assert_allclose(oracle_weights(np.float64, 1, 1, 5).ravel(),
                               [0.4452535858234884, -0.2618428395122743, 0.16971046352896668,
                                -0.006797558027850794, 0.2662414973260269], rtol=0, atol=1e-16)
    conv = ostrand.DiagramConv1DF()
    features = np.ones(1, dtype=np.float32)
    assert conv.forward([0, 1, 0], features, 1, 1)[0, 0] == np.float32(0.11763433)
    plain = layer(np.float32, weighting=False)
    for pair in ([0, 1, 0], [1, 1, 0], [2, 1, 0]):
        assert plain.forward(pair, features, 1, 1)[0, 0] == np.float32(0.16971047)
    # No positive persistence: the weighted layer leaves the output unscaled.
    for pair in ([1, 1, 0], [2, 1, 0]):
        assert conv.forward(pair, features, 1, 1)[0, 0] == np.float32(0.16971047)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape", [(1, 1, 5, 1, 9), (3, 2, 4, 2, 7), (2, 3, 1, 3, 5), (2, 2, 9, 2, 4), (4, 3, 6, 2, 40)])
def test_forward_matches_numpy_reference(rng, dtype, shape):
    in_channels, out_channels, kernel_size, batch, pairs = shape
    diagram = random_diagram(rng, batch, pairs, dtype)
    features = rng.normal(size=(batch, in_channels, pairs)).astype(dtype)
    weights = oracle_weights(dtype, in_channels, out_channels, kernel_size)
    want = oracle_conv(weights, features)

    plain = layer(dtype, in_channels, out_channels, kernel_size, weighting=False).forward(diagram, features, batch, pairs)
    assert plain.dtype == dtype and plain.shape == (batch, out_channels * pairs)
    np.testing.assert_array_equal(plain, want.reshape(batch, -1))

    # The scale's logarithm may come from another libm than NumPy's: allow an ulp or two there.
    persistence = diagram[..., 1] - diagram[..., 0]
    scale = np.where(persistence > 0, np.log1p(np.maximum(persistence, 0)), dtype(1)).astype(dtype)
    weighted = layer(dtype, in_channels, out_channels, kernel_size).forward(diagram, features, batch, pairs)
    np.testing.assert_array_max_ulp(weighted, (scale[:, None, :] * want).reshape(batch, -1), maxulp=2)
    unscaled = np.broadcast_to(persistence[:, None, :] <= 0, want.shape).reshape(batch, -1)
    np.testing.assert_array_equal(weighted[unscaled], plain[unscaled])


@pytest.mark.parametrize("dtype", DTYPES)
def test_array_rank_does_not_matter(rng, dtype):
    batch, pairs, in_channels = 2, 5, 3
    diagram = random_diagram(rng, batch, pairs, np.float64)
    features = rng.normal(size=(batch, in_channels, pairs))
    conv = layer(dtype, in_channels, 2, 3)
    want = conv.forward(diagram.astype(dtype).ravel(), features.astype(dtype).ravel(), batch, pairs)
    forms = [
        (diagram, features),                                           # cast from float64 where needed
        (diagram.reshape(batch * pairs, 3), features.reshape(batch, -1)),
        (np.asfortranarray(diagram.astype(dtype)), features.astype(dtype)[:, :, ::-1][:, :, ::-1]),
        (diagram.tolist(), features.reshape(1, 1, 1, -1).tolist()),
    ]
    for d, f in forms:
        np.testing.assert_array_equal(conv.forward(d, f, batch, pairs), want)
    again = conv.forward(diagram=diagram, features=features, batch_size=batch, n_pairs=pairs)
    np.testing.assert_array_equal(again, want)


@pytest.mark.parametrize("dtype", DTYPES)
def test_output_rows_hold_channel_blocks(rng, dtype):
    diagram = random_diagram(rng, 2, 4, dtype)
    features = rng.normal(size=(2, 2, 4)).astype(dtype)
    out = layer(dtype, 2, 3, 3, weighting=False).forward(diagram, features, 2, 4)
    assert out.shape == (2, 12) and out.flags.c_contiguous and out.flags.owndata
    want = oracle_conv(oracle_weights(dtype, 2, 3, 3), features)
    for b in range(2):
        for o in range(3):
            np.testing.assert_array_equal(out[b, 4 * o:4 * (o + 1)], want[b, o])
    empty = layer(dtype, 2, 3, 3).forward(np.zeros(0), np.zeros(0), 3, 0)
    assert empty.shape == (3, 0) and empty.dtype == dtype


@pytest.mark.parametrize("dtype", DTYPES)
def test_layer_keeps_its_own_config(rng, dtype):
    config = make_config(dtype, 2, 2, 3)
    conv = VARIANTS[dtype][0](config)
    diagram, features = random_diagram(rng, 1, 6, dtype), rng.normal(size=12).astype(dtype)
    before = conv.forward(diagram, features, 1, 6)
    config.in_channels, config.use_persistence_weighting = 1, False
    np.testing.assert_array_equal(conv.forward(diagram, features, 1, 6), before)
    np.testing.assert_array_equal(VARIANTS[dtype][0](make_config(dtype, 2, 2, 3)).forward(diagram, features, 1, 6),
                                  before)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape, message", [
    ((0, 1, 5), "channels and kernel_size must be positive"),
    ((1, -1, 5), "channels and kernel_size must be positive"),
    ((1, 1, 0), "channels and kernel_size must be positive"),
    ((2**31 - 1, 2**31 - 1, 2**31 - 1), "kernel size overflows"),
    ((2**31 - 1, 2**31 - 1, 2), "kernel size overflows"),
])
def test_constructor_errors(dtype, shape, message):
    with pytest.raises(ValueError) as error:
        layer(dtype, *shape)
    assert str(error.value) == "DiagramConv1D::DiagramConv1D: " + message


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("diagram, features, batch, pairs, message", [
    # batch_size first, whatever the arrays hold
    ([NAN], [INF, 1], 0, 3, "batch_size must be positive"),
    (np.zeros((2, 2, 3)), np.zeros(4), 0, 2, "batch_size must be positive"),
    ([NAN], [NAN], 0, 2**64 - 1, "batch_size must be positive"),
    # shape overflow before any array is read
    ([NAN], [NAN], 2**62, 2, "diagram shape overflows size_t"),
    ([NAN], [NAN], 2**63, 2, "diagram shape overflows size_t"),
    ([NAN], [NAN], 3, 2**63, "diagram shape overflows size_t"),
    (np.zeros(7), np.zeros(2), 1, 2, "diagram size does not match expected layout"),
    (np.zeros((1, 2, 2)), np.zeros(2), 1, 2, "diagram size does not match expected layout"),
    ([0, 1, 2, 3, 4, NAN], [INF, 0], 1, 2, "diagram must contain only finite values"),
    ([0, 1, 2, 3, 4, 5], [[0], [-INF]], 1, 2, "features must contain only finite values"),
    # counts of features are the layer's business, whatever the rank
    ([0, 1, 2, 3, 4, 5], np.zeros(3), 1, 2, "DiagramConv1D::forward: feature size mismatch; expected 2, got 3"),
    ([0, 1, 2, 3, 4, 5], np.zeros((1, 1, 1)), 1, 2,
     "DiagramConv1D::forward: feature size mismatch; expected 2, got 1"),
])
def test_forward_errors(dtype, diagram, features, batch, pairs, message):
    with pytest.raises(ValueError) as error:
        layer(dtype, 1, 1, 3).forward(diagram, features, batch, pairs)
    assert str(error.value) == message


# An output without positions costs nothing, however many batch entries it
# has: its shape comes back at once, or NumPy's refusal of that shape does.
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("out_channels, batch, shape, refusal", [
    (1, 5, (5, 0), None),
    (3, 2**40, (2**40, 0), None),
    (1, 2**62, None, "array is too big"),
    (2, 2**63 - 1, None, "array is too big"),
    (1, 2**64 - 1, None, "result shape exceeds the largest NumPy array dimension"),
])
def test_forward_over_no_pairs(dtype, out_channels, batch, shape, refusal):
    conv = layer(dtype, 1, out_channels, 5)
    empty = np.zeros(0, dtype)
    start = time.perf_counter()
    if refusal is None:
        out = conv.forward(empty, empty, batch, 0)
        assert out.shape == shape and out.dtype == dtype
    else:
        with pytest.raises(ValueError, match=refusal):
            conv.forward(empty, empty, batch, 0)
    assert time.perf_counter() - start < 0.5


@pytest.mark.filterwarnings("ignore:overflow encountered in cast")
@pytest.mark.parametrize("dtype, inside, outside", [(np.float32, 4e18, 5e18), (np.float64, 3.3e153, 3.4e153)])
def test_finite_values_beyond_the_safe_magnitude(dtype, inside, outside):
    conv = layer(dtype, 1, 1, 3)
    pairs = [0, 1, 2, 3, 4, 5]
    assert conv.forward(pairs, [0, inside], 1, 2).shape == (1, 2)
    for diagram, features, name in ((pairs, [0, -outside], "features"), ([0, 1, 2, 3, 4, outside], [0, 1], "diagram")):
        with pytest.raises(ValueError) as error:
            conv.forward(diagram, features, 1, 2)
        assert str(error.value) == f"DiagramConv1D::forward: {name} contains non-finite or unsafe values"
    # A double beyond float's range turns infinite on the way into a float layer.
    message = "features must contain only finite values" if dtype == np.float32 else \
        "DiagramConv1D::forward: features contains non-finite or unsafe values"
    with pytest.raises(ValueError, match=f"^{message}$"):
        conv.forward(pairs, [0, 1e300], 1, 2)


@pytest.mark.parametrize("dtype", DTYPES)
def test_argument_types(dtype):
    conv = layer(dtype)
    for batch in (-1, 1.0, np.float32(1)):
        with pytest.raises(TypeError):
            conv.forward([0, 1, 0], [1], batch, 1)
    with pytest.raises(TypeError):
        conv.forward([0, 1, 0], [1], 1, -1)
    with pytest.raises(TypeError):
        conv.forward(object(), [1], 1, 1)
    other = VARIANTS[np.float64 if dtype == np.float32 else np.float32][1]()
    for config in (other, None):
        with pytest.raises(TypeError):
            VARIANTS[dtype][0](config)
    assert conv.forward([0, 1, 0], [1], np.uint8(1), np.int64(1)).shape == (1, 1)
