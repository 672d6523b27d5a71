# Sourced by run-tests.sh, test-clang.sh and test-tsan.sh: their one argument, build (set up and
# build only) or test (run the built tests only), both without it.
phase="${1:-all}"
case "$phase" in
  all | build | test) ;;
  *)
    echo "usage: $0 [build|test]" >&2
    exit 2
    ;;
esac
JOBS="${JOBS:-$(nproc)}"
# Tests at a time: twice the build jobs, as many tests wait on an X server or a child program.
CTEST_JOBS="${CTEST_JOBS:-$((2 * JOBS))}"
wants_build() { [ "$phase" != test ]; }
wants_tests() { [ "$phase" != build ]; }
# The clang trees: lld links their many sanitized programs in a fraction of the default linker's
# time; POLYMOBBET_PCH=ON precompiles GoogleTest's header (cmake/polymobbet.cmake).
CLANG_TREE=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
  -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld "-DPOLYMOBBET_PCH=${POLYMOBBET_PCH:-OFF}")
