#!/usr/bin/env bash
# The installed tree as a caller uses it: installs the build into a temporary prefix, checks the
# files, the SONAME and the run paths, compiles each installed header alone, builds the examples
# from a copy outside the source tree with pkg-config and with find_package, runs all four on the
# installed simgev.cti and checks that they write the same PPM, the first frame's test image.
# Environment: KX_BUILD, KX_EXAMPLES (the examples folder), KX_LIBDIR, KX_BINDIR, KX_INCLUDEDIR,
# KX_VERSION, KX_SOVERSION, KX_GENERATOR, CC, CXX, PKG_CONFIG.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/kxinstalled-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$KX_BUILD" --prefix "$prefix" >/dev/null

lib=$prefix/$KX_LIBDIR
gentl=$lib/kxapi2/gentl
for f in "$lib/libkxapi2_genicam.so" "$lib/libkxapi2_genicam.so.$KX_SOVERSION" \
    "$lib/libkxapi2_genicam.so.$KX_VERSION" "$lib/libkxapi2_img.so" "$gentl/simgev.cti" \
    "$prefix/$KX_BINDIR/netsora" "$prefix/$KX_BINDIR/nodemap-dump" \
    "$lib/pkgconfig/kxapi2_genicam.pc" "$lib/cmake/kxapi2_genicam/kxapi2_genicamConfig.cmake" \
    "$prefix/$KX_INCLUDEDIR/kxapi2/KXAPI2System.h" "$prefix/$KX_INCLUDEDIR/kxapi2/KXAPI2C.h"; do
    [[ -f $f ]] || fail "not installed: ${f#"$prefix"/}"
done
# A grep after a pipe reads the whole output (no -q): under pipefail, a writer cut off early
# by SIGPIPE would fail the check.
readelf -d "$lib/libkxapi2_genicam.so" | grep -F "Library soname: [libkxapi2_genicam.so.$KX_SOVERSION]" >/dev/null ||
    fail "no versioned SONAME"
# The installed program finds the installed library; the library finds the image library beside
# it (the runs below convert through it).
ldd "$prefix/$KX_BINDIR/netsora" | grep -F "libkxapi2_genicam.so.$KX_SOVERSION => $prefix/" >/dev/null ||
    fail "netsora does not find the installed library"
"$prefix/$KX_BINDIR/nodemap-dump" --help >/dev/null || fail "nodemap-dump --help"

# Each installed header compiles alone; the C interface also as C11.
for header in "$prefix/$KX_INCLUDEDIR"/kxapi2/*.h; do
    name=kxapi2/$(basename "$header")
    echo "#include <$name>" | "$CXX" -std=c++17 -Wall -Wextra -pedantic -Werror -fsyntax-only \
        -x c++ -I "$prefix/$KX_INCLUDEDIR" - || fail "$name does not compile alone"
done
echo "#include <kxapi2/KXAPI2C.h>" | "$CC" -std=c11 -Wall -Wextra -pedantic -Werror \
    -fsyntax-only -x c -I "$prefix/$KX_INCLUDEDIR" - || fail "KXAPI2C.h does not compile as C11"

# The examples, copied out of the source tree.
mkdir -p "$work/src" "$work/pc" "$work/run"
cp "$KX_EXAMPLES/grab.cpp" "$KX_EXAMPLES/grab.c" "$KX_EXAMPLES/CMakeLists.txt" "$work/src/"
warnings=(-Wall -Wextra -pedantic -Werror)

export PKG_CONFIG_PATH=$lib/pkgconfig
[[ $("$PKG_CONFIG" --modversion kxapi2_genicam) == "$KX_VERSION" ]] || fail "pkg-config version"
read -ra flags <<<"$("$PKG_CONFIG" --cflags --libs kxapi2_genicam)"
rpath=-Wl,-rpath,$("$PKG_CONFIG" --variable=libdir kxapi2_genicam)
"$CXX" -std=c++17 "${warnings[@]}" -o "$work/pc/grab" "$work/src/grab.cpp" "${flags[@]}" "$rpath"
"$CC" -std=c11 "${warnings[@]}" -o "$work/pc/grab_c" "$work/src/grab.c" "${flags[@]}" "$rpath"

cmake -S "$work/src" -B "$work/cmake" -G "$KX_GENERATOR" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_C_FLAGS="${warnings[*]}" \
    -DCMAKE_CXX_FLAGS="${warnings[*]}" >/dev/null
grep -qxF "kxapi2_genicam_DIR:PATH=$lib/cmake/kxapi2_genicam" "$work/cmake/CMakeCache.txt" ||
    fail "find_package found another package"
cmake --build "$work/cmake" >/dev/null

# Run where no producer lies, on the demo cameras, with nothing but the installed tree.
run() {
    (cd "$work/run" && env -u LD_LIBRARY_PATH SIMGEV_CONFIG="${config:-}" \
        GENICAM_GENTL64_PATH="$gentl" "$@")
}
for program in pc/grab pc/grab_c cmake/grab cmake/grab_c; do
    ldd "$work/$program" | grep -F "libkxapi2_genicam.so.$KX_SOVERSION => $prefix/" >/dev/null ||
        fail "$program does not use the installed library"
    run "$work/$program" "$work/run/${program/\//-}.ppm" >"$work/out" ||
        fail "$program: $(cat "$work/out")"
    grep -qx "grabbed 10 images of 320 x 480 Mono8" "$work/out" || fail "$program: $(cat "$work/out")"
done
cd "$work/run"
for ppm in pc-grab_c.ppm cmake-grab.ppm cmake-grab_c.ppm; do
    cmp -s pc-grab.ppm "$ppm" || fail "$ppm differs from pc-grab.ppm"
done

# The first frame of the simulated camera: every byte of pixel (x, y) is (x + y + 1) & 0xFF.
header=$'P6\n320 480\n255\n'
[[ $(head -c ${#header} pc-grab.ppm) == "${header%$'\n'}" ]] || fail "PPM header"
(($(stat -c %s pc-grab.ppm) == ${#header} + 320 * 480 * 3)) || fail "PPM size"
for xy in "0 0" "319 0" "0 479" "319 479" "100 200"; do
    read -r x y <<<"$xy"
    v=$(((x + y + 1) & 255))
    got=$(od -An -tu1 -j $((${#header} + 3 * (y * 320 + x))) -N3 pc-grab.ppm | xargs)
    [[ $got == "$v $v $v" ]] || fail "pixel ($x, $y) is $got, expected $v $v $v"
done

# A refused Width ends both with the library's text, no image and exit status 1.
cat >"$work/small.json" <<'EOF'
{"interfaces": [{"id": "SimIf0", "ip": "192.168.10.1", "mask": "255.255.255.0"}],
 "cameras": [{"serial": "KX0009", "ip": "192.168.10.19", "mask": "255.255.255.0",
              "width": 64, "widthMax": 100}]}
EOF
for program in cmake/grab cmake/grab_c; do
    status=0
    config=$work/small.json run "$work/$program" "$work/run/refused.ppm" >/dev/null \
        2>"$work/err" || status=$?
    ((status == 1)) || fail "$program exited $status on a refused Width"
    grep -qF "Value is out of range!" "$work/err" || fail "$program: $(cat "$work/err")"
    [[ ! -e $work/run/refused.ppm ]] || fail "$program wrote an image"
done
echo "installed tree, pkg-config and find_package builds, four runs: ok"
