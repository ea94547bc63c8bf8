"""The type stubs describe the modules as they are.

mypy's stubtest compares names, kinds and property access. It cannot read the
signatures of compiled functions, so the rest is compared here with the
signatures that the binding library renders into each docstring: argument
names, kinds, defaults, types, return types and docstrings. Where the rendered
type is a bare container or ``object`` and the stub says more, a sample call's
value is checked against the stub's type.
"""

import ast
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import ostrand
import pyvorta_internal as pv

ROOT = Path(__file__).resolve().parents[2]
MODULES = {"pyvorta_internal": pv, "ostrand": ostrand}
SOURCES = {"pyvorta_internal": ROOT / "persistence_module" / "pyvorta_internal.pyi",
           "ostrand": ROOT / "algorithms_module" / "ostrand.pyi"}

# Rendered type -> stub types that say more about the same thing.
REFINEMENTS = {"object": {"ArrayLike"}, "dict": {"_PersistenceResult"}, "list": {"list", "_Features"},
               "tuple": {"tuple"}, "Iterable": {"Iterable"}}
# The strict integer arguments take only objects with __index__, which the
# stock rendering does not tell apart.
STOCK_INTEGER = "SupportsInt | SupportsIndex"


class Stub:
    """The stub file of one module, read with ast."""

    def __init__(self, name):
        tree = ast.parse(SOURCES[name].read_text())
        self.functions, self.classes, self.aliases, self.typed_dicts = {}, {}, {}, {}
        for node in tree.body:
            if isinstance(node, ast.FunctionDef):
                self.functions.setdefault(node.name, []).append(node)
            elif isinstance(node, ast.ClassDef):
                self.classes[node.name] = node
                if any(ast.unparse(b) == "TypedDict" for b in node.bases):
                    self.typed_dicts[node.name] = {f.target.id: f.annotation for f in node.body
                                                   if isinstance(f, ast.AnnAssign)}
            elif isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name):
                self.aliases[node.targets[0].id] = node.value

    def member(self, class_name, attr, types=None):
        """The stub's definitions of class_name.attr, searched through the bases,
        and the type variables of generic bases bound to their arguments."""
        cls = self.classes[class_name]
        found = [n for n in cls.body if isinstance(n, ast.FunctionDef) and n.name == attr]
        found += [n for n in cls.body if isinstance(n, ast.AnnAssign) and n.target.id == attr]
        if found:
            return found, types or {}
        for base in cls.bases:
            base_name = ast.unparse(base.value if isinstance(base, ast.Subscript) else base)
            if base_name not in self.classes:
                continue
            bound = dict(types or {})
            if isinstance(base, ast.Subscript):
                args = base.slice.elts if isinstance(base.slice, ast.Tuple) else [base.slice]
                params = next(b.slice for b in self.classes[base_name].bases
                              if isinstance(b, ast.Subscript) and ast.unparse(b.value) == "Generic")
                params = params.elts if isinstance(params, ast.Tuple) else [params]
                bound = {p.id: substitute(ast.unparse(a), types or {}) for p, a in zip(params, args)}
            result = self.member(base_name, attr, bound)
            if result[0]:
                return result
        return [], {}


STUBS = {name: Stub(name) for name in MODULES}


def substitute(text, types):
    return re.sub(r"\b_\w+\b", lambda m: types.get(m.group(0), m.group(0)), text)


def rendered_type(text):
    """A type as the binding library renders it, written the way the stubs write it."""
    text = re.sub(r"typing\.Annotated\[numpy\.typing\.ArrayLike, numpy\.\w+\]", "ArrayLike", text)
    text = re.sub(r"\b(?:ostrand|pyvorta_internal|typing|collections\.abc|numpy\.typing)\.", "", text)
    return text.replace("numpy.", "np.")


def same_type(rendered, stub):
    rendered = rendered_type(rendered)
    if rendered == stub or (rendered == STOCK_INTEGER and stub == "SupportsIndex"):
        return True
    return stub.split("[")[0] in REFINEMENTS.get(rendered, ())


def rendered_signatures(obj):
    """(parameters, return type, docstring) of each overload in a docstring."""
    lines = (obj.__doc__ or "").splitlines()
    found = []
    for line in lines:
        m = re.match(r"^(?:\d+\. )?\w*\((.*)\) -> (.+)$", line)
        if m and "*args, **kwargs" not in m.group(1):
            params = re.sub(r"<[^<>]* object at 0x[0-9a-f]+>", "...", m.group(1))
            found.append([ast.parse(f"def f({params}): ...").body[0].args, m.group(2), []])
        elif found and line and line != "Overloaded function.":
            found[-1][2].append(line)
    return [(args, ret, "\n".join(doc) or None) for args, ret, doc in found]


def parameters(args):
    """(name or None when positional-only, annotation, default) of each parameter."""
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    out = []
    for i, (a, d) in enumerate(zip(positional, defaults)):
        name = None if i < len(args.posonlyargs) else a.arg
        out.append((name, a.annotation and ast.unparse(a.annotation), d and ast.unparse(d)))
    return out


def runtime_members():
    """Every function, method and property of both modules, as (module, class or None, name)."""
    for module_name, module in MODULES.items():
        for name, obj in vars(module).items():
            if name.startswith("_"):
                continue
            if isinstance(obj, type):
                for attr, member in vars(obj).items():
                    if attr == "__init__" and "instancemethod" in type(member).__name__ or \
                            not attr.startswith("_") and (callable(member) or isinstance(member, property)):
                        if not isinstance(member, obj):  # enum members
                            yield module_name, name, attr
            elif callable(obj):
                yield module_name, None, name


MEMBERS = list(runtime_members())


def _stub_definitions(module_name, class_name, name):
    stub = STUBS[module_name]
    if class_name is None:
        return stub.functions.get(name, []), {}
    return stub.member(class_name, name)


def _runtime_object(module_name, class_name, name):
    module = MODULES[module_name]
    return getattr(module, name) if class_name is None else vars(getattr(module, class_name))[name]


def _check_property(prop, definitions, types):
    [(_, ret, _)] = rendered_signatures(prop.fget)
    [node] = definitions
    if isinstance(node, ast.AnnAssign):
        assert prop.fset is not None, "read-only at run time, an attribute in the stub"
        stub_ret = ast.unparse(node.annotation)
    else:
        assert [ast.unparse(d) for d in node.decorator_list] == ["property"]
        assert prop.fset is None, "writable at run time, read-only in the stub"
        stub_ret = ast.unparse(node.returns)
    assert same_type(ret, substitute(stub_ret, types)), (ret, stub_ret)


@pytest.mark.parametrize("module_name, class_name, name", MEMBERS,
                         ids=[".".join(filter(None, m)) for m in MEMBERS])
def test_stub_signature_matches_the_rendered_one(module_name, class_name, name):
    obj = _runtime_object(module_name, class_name, name)
    definitions, types = _stub_definitions(module_name, class_name, name)
    assert definitions, "missing from the stub"
    if isinstance(obj, property):
        _check_property(obj, definitions, types)
        return
    rendered = rendered_signatures(obj)
    assert len(rendered) == len(definitions), "overload count"
    for (args, ret, doc), node in zip(rendered, definitions):
        runtime, stub = parameters(args), parameters(node.args)
        if class_name is not None:
            runtime, stub = runtime[1:], stub[1:]  # self
        assert len(runtime) == len(stub), (runtime, stub)
        for (r_name, r_type, r_default), (s_name, s_type, s_default) in zip(runtime, stub):
            # A generated name (arg0) means the argument has none: positional only.
            assert s_name == (None if re.fullmatch(r"arg\d+", r_name) else r_name)
            assert same_type(r_type, substitute(s_type, types)), (r_name, r_type, s_type)
            assert r_default == s_default, r_name
        assert same_type(ret, substitute(ast.unparse(node.returns), types)), (ret, ast.unparse(node.returns))
        assert ast.get_docstring(node) == doc


def conforms(value, annotation, stub, module):
    """Whether a value has the type that a stub annotation (an ast expression) names."""
    if isinstance(annotation, ast.Subscript):
        head = ast.unparse(annotation.value)
        args = annotation.slice.elts if isinstance(annotation.slice, ast.Tuple) else [annotation.slice]
        if head == "list":
            return type(value) is list and all(conforms(v, args[0], stub, module) for v in value)
        if head == "tuple":
            return type(value) is tuple and len(value) == len(args) and all(
                conforms(v, a, stub, module) for v, a in zip(value, args))
        if head == "dict":
            return type(value) is dict and all(
                conforms(k, args[0], stub, module) and conforms(v, args[1], stub, module) for k, v in value.items())
        assert head == "NDArray", head
        return type(value) is np.ndarray and value.dtype == np.dtype(ast.unparse(args[0]).replace("np.", ""))
    name = ast.unparse(annotation)
    if name in stub.aliases:
        return conforms(value, stub.aliases[name], stub, module)
    if name in stub.typed_dicts:
        fields = stub.typed_dicts[name]
        return type(value) is dict and list(value) == list(fields) and all(
            conforms(value[k], fields[k], stub, module) for k in fields)
    builtin = {"int": int, "float": float, "bool": bool, "str": str}
    return type(value) is builtin[name] if name in builtin else isinstance(value, getattr(module, name))


CLOUD = np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [1.0, 1.0], [0.5, 2.0]])


def _mapper_graph(variant):
    return getattr(ostrand, f"MapperAlgorithm{variant}")().compute(CLOUD, len(CLOUD), 2).graph


# A sample value of every function or property whose rendered result type is a
# bare container: its value must have the stub's more precise type.
SAMPLES = {
    **{("pyvorta_internal", None, f): lambda f=f: getattr(pv, f)(CLOUD)
       for f in ["compute_persistence", "compute_persistence_ph4", "compute_persistence_ph5",
                 "compute_persistence_ph6", "compute_persistence_cohomology"]},
    ("pyvorta_internal", None, "update_persistence"):
        lambda: pv.update_persistence([("add", [0]), ("add", [1]), ("add", [0, 1])]),
    **{("pyvorta_internal", "PH5PH6Engine", f): lambda f=f: getattr(pv.PH5PH6Engine(), f)(CLOUD, 1)
       for f in ["compute_persistence_cohomology", "compute_persistence_compressed_witness",
                 "compute_persistence_block_sparse", "compute_persistence_hybrid"]},
    ("ostrand", None, "knn"): lambda: ostrand.knn(CLOUD, len(CLOUD), 2, 2),
    **{("ostrand", f"MapperGraphMapperAlgorithm{v}", part): lambda v=v, part=part: getattr(_mapper_graph(v), part)
       for v in "FD" for part in ["nodes", "edges"]},
}


def _refined_returns():
    refined = set()
    for member in MEMBERS:
        obj = _runtime_object(*member)
        rendered = rendered_signatures(obj.fget if isinstance(obj, property) else obj)
        if any(rendered_type(ret) in REFINEMENTS for _, ret, _ in rendered):
            refined.add(member)
    return refined


def test_every_refined_return_type_has_a_sample():
    assert _refined_returns() == set(SAMPLES)


@pytest.mark.parametrize("member", SAMPLES, ids=[".".join(filter(None, m)) for m in SAMPLES])
def test_sample_value_has_the_stub_type(member):
    module_name, class_name, name = member
    definitions, types = _stub_definitions(*member)
    node = definitions[0]
    annotation = node.annotation if isinstance(node, ast.AnnAssign) else node.returns
    annotation = ast.parse(substitute(ast.unparse(annotation), types), mode="eval").body
    value = SAMPLES[member]()
    assert value, "a sample with something in it"
    assert conforms(value, annotation, STUBS[module_name], MODULES[module_name])


@pytest.mark.parametrize("name", MODULES)
def test_installed_stubs_are_this_trees(name):
    # Beside the module for checkers that look there, and as the stub-only
    # package that mypy finds for a top-level module.
    site = Path(MODULES[name].__file__).parent
    source = SOURCES[name].read_text()
    assert (site / f"{name}.pyi").read_text() == source
    assert (site / f"{name}-stubs" / "__init__.pyi").read_text() == source
    assert (site / f"{name}-stubs" / "py.typed").is_file()


def test_stubtest_finds_no_difference():
    pytest.importorskip("mypy")
    out = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--concise", *MODULES],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stdout + out.stderr


USER_SCRIPT = """\
import numpy as np
import ostrand
import pyvorta_internal as pv

points = np.random.default_rng(1).random((20, 2))
result = pv.compute_persistence(points)
reveal_type(result["pairs"])
betti: list[int] = result["betti_numbers"]
memory: int = result["diagnostics"]["memory_bytes"]
name: str = result["betti_numbers"]  # E: assignment
options = pv.PersistenceOptions()
options.max_radius = 2.0
options.max_dim = 1.5  # E: assignment
pv.compute_persistence(points, options=options)
pv.compute_persistence(points, option=options)  # E: call-arg
distances, indices = ostrand.knn(points, 20, 2, k=3)
reveal_type(distances)
ostrand.knn(points, 20, 2, kk=3)  # E: call-arg
ostrand.KNNComputerD().compute(points, 20, 2).to_numpy()[0].astype(np.float32)
ostrand.KNNComputerD().compute(points, 20, 2).k = 4  # E: misc
graph = ostrand.MapperAlgorithmD().compute(points, 20, 2).graph
sizes: list[int] = [node.size() for node in graph.nodes]
ostrand.connected_components(graph)
ostrand.connected_components(result)  # E: call-overload
"""


def test_mypy_sees_the_signatures(tmp_path):
    pytest.importorskip("mypy")
    script = tmp_path / "user.py"
    script.write_text(USER_SCRIPT)
    out = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                          str(tmp_path / "cache"), "--hide-error-context", str(script)],
                         capture_output=True, text=True, timeout=120, cwd=tmp_path)
    lines = USER_SCRIPT.splitlines()
    expected = {(i + 1, line.split("# E: ")[1]) for i, line in enumerate(lines) if "# E: " in line}
    errors = {(int(n), code) for n, code in re.findall(r"user\.py:(\d+): error: .*\[([\w-]+)\]$",
                                                          out.stdout, re.M)}
    assert errors == expected, out.stdout
    notes = re.findall(r'user\.py:(\d+): note: Revealed type is "(.*)"', out.stdout.replace("builtins.", ""))
    assert notes[0] == (str(lines.index('reveal_type(result["pairs"])') + 1), "list[tuple[float, float, int]]")
    assert "float32" in notes[1][1] or "_32Bit" in notes[1][1], notes[1]
