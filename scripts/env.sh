# Sourced by the scripts: where the build and its compiler cache live.
# The cache sits outside the clone so a fresh clone rebuilds only what changed.
export CCACHE_DIR="${CCACHE_DIR:-/var/cache/skylark-ccache}"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_BASEDIR="$(pwd)"
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/skylark-ccache"
export SKYLARK_BUILD_DIR="${SKYLARK_BUILD_DIR:-build}"
# Qt WebEngine refuses to start its sandbox as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --renderer-process-limit=2}"
fi
