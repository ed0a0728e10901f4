#!/usr/bin/env bash
# scripts/check-x86 on small fixture modules built here with cc (x64) and
# cc -m32 (x86): a matching pair passes, and each fault is refused with exit 1
# and a message naming the module and the symbol.
#   check_x86_test.sh CHECK_X86_SCRIPT
set -uo pipefail
CHECK=$1
CC=${CC:-cc}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

cat >"$WORK/module.c" <<'SRC'
#define EXPORT __attribute__((visibility("default")))
#ifdef WITH_RESOURCES
__asm__(".pushsection .drvres,\"a\",@progbits\n.byte 1\n.popsection\n");
#endif
#ifdef ENTRY
EXPORT int ENTRY(void* module, unsigned reason, void* reserved) { return module && reason && !reserved; }
#endif
#ifndef DROP_EXPORT
EXPORT int spGetData(int n) { return n + 1; }
#endif
#ifdef UNDEFINED
extern int UNDEFINED(int);
EXPORT int spCallOut(int n) { return UNDEFINED(n); }
#endif
SRC

build() {  # OUT FLAGS...
  local out=$1
  shift
  "$CC" -shared -fPIC -fvisibility=hidden -o "$out" "$WORK/module.c" "$@" || exit 1
}

# The x64 twins: the model library with resources, the graphics driver with
# its DllMain.
mkdir -p "$WORK/x64" "$WORK/x86/driver" "$WORK/x86/lib"
build "$WORK/x64/R4KTSPA6.so" -DWITH_RESOURCES -DENTRY=DllMain
build "$WORK/x64/R4KTGC36.so" -DENTRY=DllMain

# Each case: label, expected exit, expected text, then the x86 modules'
# build flags (model library | graphics driver); "x64" copies the x64 twin.
cases=(
  "matching pair|0|2 modules match|-m32 -DWITH_RESOURCES -DENTRY=DllMain|-m32 -DENTRY=DllEntryPoint"
  "undefined symbol|1|R4KTSP: undefined symbol spNowhere|-m32 -DWITH_RESOURCES -DENTRY=DllMain -DUNDEFINED=spNowhere|-m32 -DENTRY=DllMain"
  "ELF64 module|1|R4KTGC2K: not an ELF32 Intel 80386|-m32 -DWITH_RESOURCES -DENTRY=DllMain|x64"
  "missing export|1|R4KTSP: missing export spGetData|-m32 -DWITH_RESOURCES -DENTRY=DllMain -DDROP_EXPORT|-m32 -DENTRY=DllMain"
  "extra export|1|R4KTSP: extra export spCallOut|-m32 -DWITH_RESOURCES -DENTRY=DllMain -DUNDEFINED=spGetData|-m32 -DENTRY=DllMain"
  "missing resources|1|R4KTSP: no resource section|-m32 -DENTRY=DllMain|-m32 -DENTRY=DllMain"
  "missing module|1|R4KTGC2K: missing|-m32 -DWITH_RESOURCES -DENTRY=DllMain|none"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r label rc text sp gc <<<"$c"
  rm -f "$WORK"/x86/driver/*
  # shellcheck disable=SC2086
  build "$WORK/x86/driver/R4KTSP.so" $sp
  case "$gc" in
    x64) cp "$WORK/x64/R4KTGC36.so" "$WORK/x86/driver/R4KTGC2K.so" ;;
    none) ;;
    # shellcheck disable=SC2086
    *) build "$WORK/x86/driver/R4KTGC2K.so" $gc ;;
  esac
  out=$(bash "$CHECK" "$WORK/x86/driver" "$WORK/x64" 2>&1)
  got=$?
  if [ "$got" != "$rc" ] || ! grep -qF "$text" <<<"$out"; then
    echo "FAIL [$label]: expected exit $rc and \"$text\", got exit $got:"
    echo "$out"
    failed=$((failed + 1))
  else
    echo "ok [$label]"
  fi
done
# A usage error.
bash "$CHECK" "$WORK/nowhere" "$WORK/x64" >/dev/null 2>&1
if [ $? -ne 2 ]; then
  echo "FAIL [usage]: expected exit 2"
  failed=$((failed + 1))
fi
[ "$failed" -eq 0 ]
