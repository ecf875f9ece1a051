#!/usr/bin/env bash
# Installs what a fresh machine lacks, checks the include lines against the
# layers (scripts/check-layers.py), builds the host build (with
# AddressSanitizer and UndefinedBehaviorSanitizer) and the i386 target build,
# then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The stand-in's layers and the drivers' folders, before anything is built.
python3 scripts/check-layers.py
# As many jobs as the cores and the free memory allow (JOBS=N overrides).
jobs=$(bash scripts/jobs.sh)
cmake --preset i386 >/dev/null
cmake --build --preset i386 -j "$jobs"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
# The layer check ran above; ctest runs it for those who call ctest alone.
ctest --preset host -j "$jobs" -E '^check_layers$'
