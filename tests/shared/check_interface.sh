#!/usr/bin/env bash
# The shared object as a host and a packager see it: name, version, needed
# libraries, architecture and exactly the exported interface, by name. Names
# only: the layouts of what hosts hold (hbxtqInfo, the classes, the vtables)
# are compared by scripts/check-abi against the ABI baseline.
# usage: check_interface.sh LIBRARY-FILE ARCH(x86|host) SANITIZE VERSION
set -euo pipefail
so=$1 arch=$2 sanitize=$3 version=$4
fail() { echo "FAIL: $*"; exit 1; }
dir=$(dirname "$so")

soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libHBXTQ.so.1 ] || fail "SONAME is '$soname'"
[ "$(readlink "$dir/libHBXTQ.so")" = libHBXTQ.so.1 ] || fail "libHBXTQ.so does not point at libHBXTQ.so.1"
[ "$(readlink "$dir/libHBXTQ.so.1")" = "libHBXTQ.so.$version" ] || fail "file version is not $version"

if [ -z "$sanitize" ]; then
  needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  [ "$needed" = "libc.so.6 libgcc_s.so.1 " ] || fail "needed libraries are: $needed"
fi

if [ "$arch" = x86 ]; then
  readelf -h "$so" | grep -q 'Class:.*ELF32' || fail "not a 32-bit object"
  readelf -h "$so" | grep -q 'Machine:.*80386' || fail "not an x86 object"
fi

# Every exported definition carries the version node HBXTQ_1.0 (src/HBXTQ.map),
# which is the one version the object defines...
versioned=$(nm -D --defined-only --with-symbol-versions "$so")
nodes=$(awk '$2 == "A" {print $3}' <<<"$versioned")
[ "$nodes" = HBXTQ_1.0 ] || fail "version nodes are: $(echo $nodes)"
unversioned=$(awk '$2 != "A" && $3 !~ /@@HBXTQ_1\.0$/ {print $3}' <<<"$versioned")
[ -z "$unversioned" ] || fail "exported without the version node HBXTQ_1.0: $unversioned"
exports=$(awk '$2 != "A" {sub(/@@.*/, "", $3); print $3}' <<<"$versioned")

# ...and belongs to the interface...
unexpected=$(printf '%s\n' "$exports" | c++filt | grep -Ev \
  '^(DOdaCommon::(Tserial|atHBXTQ)::|(vtable|typeinfo|typeinfo name) for DOdaCommon::atHBXTQ$|DOdaUPSGetDevice$|DOdaUPSDelDevice$|getLibVersion$|LIB_VERSION_INFO$|DOdaUPSSetPrintHandler$|HBXTQ_library_for_hosts_with__GLIBCXX_USE_CXX11_ABI_1$)' || true)
[ -z "$unexpected" ] || fail "exported beyond the interface: $unexpected"

# ...and the whole interface is there, the C names unmangled.
for name in DOdaUPSGetDevice DOdaUPSDelDevice getLibVersion LIB_VERSION_INFO DOdaUPSSetPrintHandler \
    HBXTQ_library_for_hosts_with__GLIBCXX_USE_CXX11_ABI_1; do
  printf '%s\n' "$exports" | grep -qx "$name" || fail "$name is not exported unmangled"
done
demangled=$(printf '%s\n' "$exports" | c++filt)
for member in Tserial::connect Tserial::disconnect Tserial::sendChar Tserial::sendArray \
    Tserial::getChar Tserial::getString Tserial::getArray \
    atHBXTQ::getVersion atHBXTQ::getDevVersion atHBXTQ::getHBXTQInfo atHBXTQ::getSerialStatus \
    atHBXTQ::setCallBack atHBXTQ::setDCinLostDelayTime atHBXTQ::setDCoutCutOffDelayTime \
    atHBXTQ::getatHBXTQ atHBXTQ::delatHBXTQ atHBXTQ::DeviceVersion atHBXTQ::recvSerialData \
    atHBXTQ::connectHBXTQ atHBXTQ::connect atHBXTQ::disconnect atHBXTQ::comSend atHBXTQ::comRecv \
    atHBXTQ::setResponse atHBXTQ::paserData atHBXTQ::checkStatus atHBXTQ::getInformation \
    atHBXTQ::toString atHBXTQ::gatHBXTQ; do
  printf '%s\n' "$demangled" | grep -q "^DOdaCommon::$member\b" || fail "DOdaCommon::$member is not exported"
done
# The described signatures, by their mangled names: a host built from those
# declarations links against exactly these.
for mangled in _ZN10DOdaCommon7atHBXTQ7comSendEPcb _ZN10DOdaCommon7atHBXTQ9paserDataEPc \
    _ZN10DOdaCommon7Tserial9sendArrayEPci; do
  printf '%s\n' "$exports" | grep -qx "$mangled" || fail "$mangled ($(c++filt "$mangled")) is not exported"
done
echo "interface ok: $(printf '%s\n' "$exports" | wc -l) exported symbols, version node HBXTQ_1.0" \
  "(names only: scripts/check-abi compares the layouts)"
