# Shared by the scripts in this folder. Sourcing it moves to the project's root.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# need PACKAGE...: installs those of the Debian packages that are missing.
need() {
  if ! command -v dpkg-query >/dev/null; then
    echo "Not a Debian system; assuming that the equivalents of these are installed: $*"
    return
  fi
  local package missing=() sudo=()
  for package; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  ((EUID == 0)) || sudo=(sudo)
  echo "Installing${sudo[*]:+ through sudo}: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -qq -y --no-install-recommends "${missing[@]}"
}

# build PRESET [TARGET...]: configures and builds in build/PRESET, with the packages it needs.
build() {
  local preset=$1
  shift
  need g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
  case $preset in
  linux32) need g++-multilib googletest qemu-user ;;
  win32) need g++-mingw-w64-i686-posix ;;
  win64) need g++-mingw-w64-x86-64-posix ;;
  esac
  cmake --preset "$preset" --log-level=WARNING >/dev/null
  cmake --build "build/$preset" ${1:+--target "$@"}
}

# together COMMAND...: runs the commands, each a line for bash, at the same time, then shows their
# outputs one after the other. Fails when any of them failed.
together() {
  local logs command status=0 i
  logs=$(mktemp -d)
  local pids=()
  for command; do
    bash -c "$command" >"$logs/${#pids[@]}" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    local outcome=done
    wait "${pids[i]}" || { outcome=FAILED && status=1; }
    echo "== ${*:i+1:1}: $outcome"
    cat "$logs/$i"
  done
  rm -rf "$logs"
  return $status
}
