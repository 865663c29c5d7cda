#!/bin/bash
# In the guest, as root: runs the named sets of device tests against the build and prints one
# result line, "N passed, N failed" (a test that skips here counts as failed: the guest is
# where it must run). Status 0 only when nothing failed.
#   guest-tests.sh BUILD_DIR [SET...]   sets: devices desktop wheel product (all by default)
set -u
build=$1
shift
sets=("$@")
((${#sets[@]})) || sets=(devices desktop wheel product)
out=$(mktemp -d)
passed=0 failed=0

# gtest's report: every test passed, failed or skipped.
count() {
  python3 - "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
p = f = 0
for case in ET.parse(sys.argv[1]).iter('testcase'):
    bad = case.find('failure') is not None or case.find('skipped') is not None \
        or case.get('result') == 'skipped'
    if bad:
        f += 1
        print('guest: FAILED or skipped: %s.%s' % (case.get('classname'), case.get('name')), file=sys.stderr)
    else:
        p += 1
print(p, f)
PY
}

program() {  # program NAME FILTER
  local xml=$out/$1-$RANDOM.xml start
  start=$(date +%s%N)
  "$build/tests/$1" --gtest_filter="$2" --gtest_output="xml:$xml" --gtest_brief=1
  local rc=$? p f
  if [ -s "$xml" ]; then read -r p f < <(count "$xml"); else p=0 f=1; fi
  if ((rc != 0 && f == 0)); then  # a crash the report does not show
    echo "guest: $1 ended with status $rc though no test failed"
    f=1
  fi
  local tenths=$((($(date +%s%N) - start) / 100000000))
  echo "guest: $1 $2: $p passed, $f failed, $((tenths / 10)).$((tenths % 10)) s"
  passed=$((passed + p)) failed=$((failed + f))
}

echo "guest: booted in ${GUEST_UPTIME:-?} s, kernel $(uname -r), $(nproc) CPUs"
for set in "${sets[@]}"; do
  case $set in
    devices) program test_host 'LibevdevDevice.*'; program test_guest 'GuestDevice*.*' ;;
    desktop) program test_guest 'GuestXorg*.*' ;;
    wheel) program test_guest 'WheelService*.*' ;;
    product)
      AMBIDEX_GUEST_DEB=$(ls "$build"/vm/package/ambidex_*.deb 2>/dev/null | head -1)
      export AMBIDEX_GUEST_DEB
      program test_guest 'GuestProduct*.*' ;;
    *) echo "guest: no test set '$set'"; failed=$((failed + 1)) ;;
  esac
done
echo "$passed passed, $failed failed"
((failed == 0))
