#!/usr/bin/env python3
"""Checks the include lines of the stand-in and of the drivers, and that the
drivers name the shared ports by the shared vocabulary.

The stand-in (platform/) is built in layers, each a library that links only
the layers below it. A file of a layer may include headers of its own layer
and of the layers below, never of a layer above:

    oracle < machine < grafinfo < models < server < harness

(the order platform/CMakeLists.txt builds them in, read from there)

  oracle    the reference renderer (needs nothing of the stand-in)
  machine   the simulated machine, its accessors and the PCI bus
  grafinfo  the grafinfo store and calls (procedures run on the machine)
  models    the device models: adapters built from a configuration on the
            machine; models/<maker>/ uses only its own maker and
            models/common/, and no model reads a driver header, include/hw/
            or include/drv/ (the models are the independent side of every
            check)
  server    the server's services and generic routines (the reference
            renderer draws for them)
  harness   loads and runs drivers on an adapter, server and machine

Stand-in includes name the layer ("machine/machine.h"); anything else comes
from include/.

An include in angle brackets is checked as a quoted one when it names a
header of the tree (<server/server.h>, <nfb.h>); one the tree does not have
(<cstdio>, <gtest/gtest.h>) is the system's.

A driver folder (a folder with a drivers.txt) includes only headers of
include/, of its own folder and of its family's shared code: the family's
folders that build no driver (<family>/common/, ...). The shared code
includes only include/ and the family's shared folders.

No driver defines a VGA port or an 8514/A engine port by number: their one
name is in include/hw/.

Prints each fault and exits 1 if there is one. Usage: check-layers.py [ROOT]
"""
import os
import re
import sys

SOURCE = (".h", ".cpp", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.M)

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), ".."))
faults = []

# The layers, lowest first, as the build makes them.
with open(os.path.join(root, "platform", "CMakeLists.txt"), encoding="utf-8") as f:
    LAYERS = re.findall(r"^add_standin_layer\((\w+)\)", f.read(), re.M)
if not LAYERS:
    sys.exit("check-layers: platform/CMakeLists.txt adds no layer (add_standin_layer)")


def sources(top):
    for d, dirs, files in os.walk(top):
        dirs[:] = sorted(x for x in dirs if not x.startswith("."))
        for f in sorted(files):
            if f.endswith(SOURCE):
                yield os.path.join(d, f)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Include(str):
    """The header an include line names; `angle` when in angle brackets."""
    angle = False

    def written(self):
        return f"<{self}>" if self.angle else f"\"{self}\""


def includes(path, text=None):
    text = read(path) if text is None else text
    for m in INCLUDE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        inc = Include(m.group(1) or m.group(2))
        inc.angle = m.group(2) is not None
        yield line, inc


def rel(path):
    return os.path.relpath(path, root)


def fault(path, line, inc, why):
    faults.append(f"{rel(path)}:{line}: #include {inc.written()}: {why}")


# ---- the stand-in ----
platform = os.path.join(root, "platform")
for path in sources(platform):
    parts = rel(path).split(os.sep)[1:]
    if len(parts) < 2 or parts[0] not in LAYERS:
        faults.append(f"{rel(path)}: not in a layer folder ({', '.join(LAYERS)})")
        continue
    layer = parts[0]
    maker = parts[1] if layer == "models" and len(parts) > 2 else None
    for line, inc in includes(path):
        first = inc.split("/")[0]
        if first in LAYERS:
            if not os.path.exists(os.path.join(platform, inc)):
                fault(path, line, inc, "no such header of the stand-in")
            elif LAYERS.index(first) > LAYERS.index(layer):
                fault(path, line, inc, f"layer {layer} includes the higher layer {first}")
            elif maker and first == "models" and inc.split("/")[1] not in (maker, "common"):
                fault(path, line, inc, f"models/{maker} includes another maker's model")
        elif layer == "models" and first in ("hw", "drv") and (
                not inc.angle or os.path.exists(os.path.join(root, "include", inc))):
            fault(path, line, inc, f"a model includes include/{first} (models keep their own "
                  "reading)")
        elif not inc.angle and not os.path.exists(os.path.join(root, "include", inc)):
            fault(path, line, inc, "neither a layer's header nor one of include/")

# ---- the drivers ----
# The VGA core's ports and the 8514/A engine's ports have their one name in
# include/hw/; a driver that defines one of them by number again is a fault.
# (A maker's own ports beside them stay in its drivers' headers.)
VGA_PORTS = {0x3B4, 0x3B5, 0x3BA, 0x3C0, 0x3C1, 0x3C2, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8,
             0x3C9, 0x3CA, 0x3CC, 0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3DA}
PORT_8514 = re.compile(r"^0x0*[0-9a-f]?[26ae]e8$")
DEFINITION = re.compile(
    r"^[ \t]*(?:#[ \t]*define[ \t]+\w+|(?:static[ \t]+)?(?:inline[ \t]+)?constexpr[ \t]+[\w:]+"
    r"[ \t]+\w+[ \t]*=)[ \t]*\(?[ \t]*(0x[0-9A-Fa-f]+)\b", re.M)


def has_table(d):
    return os.path.exists(os.path.join(d, "drivers.txt"))


def check_includes(path, text, own, shared):
    """`own` is the driver's folder (None for shared code)."""
    for line, inc in includes(path, text):
        here = os.path.normpath(os.path.join(os.path.dirname(path), inc))
        if os.path.exists(here):
            found = here
        elif os.path.exists(os.path.join(root, "include", inc)):
            continue
        else:
            found = next((os.path.join(s, inc) for s in shared
                          if os.path.exists(os.path.join(s, inc))), None)
            if found is None and inc.angle and os.path.exists(os.path.join(root, inc)):
                found = os.path.join(root, inc)
            if found is None and inc.angle:
                continue
            if found is None:
                fault(path, line, inc, "found neither in include/, the driver's folder "
                      "nor its family's shared folders")
                continue
        found = os.path.normpath(found)
        if not ((own and found.startswith(own + os.sep)) or
                any(found.startswith(s + os.sep) for s in shared)):
            fault(path, line, inc, f"reaches into {rel(os.path.dirname(found))} "
                  "(shared family code goes to <family>/common/)")


def check_ports(path, text):
    for m in DEFINITION.finditer(text):
        n = text.count("\n", 0, m.start()) + 1
        value = m.group(1).lower()
        if int(value, 16) in VGA_PORTS:
            faults.append(f"{rel(path)}:{n}: defines the VGA port {value} again "
                          "(its name is in include/hw/vga.h)")
        elif PORT_8514.match(value):
            faults.append(f"{rel(path)}:{n}: defines the 8514/A port {value} again "
                          "(its name is in include/hw/ibm8514.h)")


for family in sorted(os.listdir(root)):
    fdir = os.path.join(root, family)
    if family in ("platform", "include", "build") or not os.path.isdir(fdir):
        continue
    subs = [os.path.join(fdir, s) for s in sorted(os.listdir(fdir))
            if os.path.isdir(os.path.join(fdir, s))]
    if not any(has_table(s) for s in subs):
        continue
    shared = [s for s in subs if not has_table(s)]
    for d in subs:
        for path in sources(d):
            text = read(path)
            check_includes(path, text, d if has_table(d) else None, shared)
            check_ports(path, text)

for f in faults:
    print(f"check-layers: {f}", file=sys.stderr)
if faults:
    print(f"check-layers: {len(faults)} fault(s)", file=sys.stderr)
    sys.exit(1)
print("check-layers: includes follow the layers; no driver defines a shared port again")
