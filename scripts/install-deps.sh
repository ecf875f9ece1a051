#!/usr/bin/env bash
# Installs what the builds and tests need and a fresh machine may lack:
# the compilers (with the i386 multilib), GoogleTest, Google Benchmark,
# libpng, clang with its fuzzer and sanitizer runtime for the fuzz targets,
# and Python for the include check (scripts/check-layers.py).
#
# The runtime's package carries clang's own major version
# (libclang-rt-14-dev on Debian 12, libclang-rt-18-dev on Ubuntu 24.04), so
# it is chosen after clang is there; where clang's own packages already
# bring it (Ubuntu 22.04 keeps it in libclang-common-14-dev), nothing more
# is installed.
set -euo pipefail

updated=0
install() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages (run as root to install them): $*" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "$updated" -eq 0 ]; then
    apt-get update -qq
    updated=1
  fi
  apt-get install -y -qq "$@"
}

need=()
for pkg in cmake g++ g++-multilib libgtest-dev libgmock-dev libbenchmark-dev libpng-dev binutils \
           clang python3; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] || install "${need[@]}"

# Whether clang links a fuzz target with both sanitizers, as the fuzz build
# does.
fuzzer_links() {
  local dir status=0
  dir=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' \
    >"$dir/t.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 || status=1
  rm -rf "$dir"
  return "$status"
}

major=$(clang -dumpversion | cut -d. -f1)
runtime=libclang-rt-$major-dev
dpkg -s "$runtime" >/dev/null 2>&1 && exit 0
fuzzer_links && exit 0
# Neither: the release's package lists tell whether it has that package.
if [ "$(id -u)" -eq 0 ] && [ "$updated" -eq 0 ]; then
  apt-get update -qq
  updated=1
fi
if ! apt-cache show "$runtime" >/dev/null 2>&1; then
  echo "install-deps: clang $major cannot link a fuzz target, and no package $runtime is known here" >&2
  exit 1
fi
install "$runtime"
