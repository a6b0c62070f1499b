#!/bin/sh
# SPDX-License-Identifier: MIT
# No effect or core routine calls a transcendental function of the C
# library, whose results differ in the last bit from processor to processor:
# they go through core/maths.h. Checks what the static libraries import.
#   libm_imports_test.sh LIBRARY.a...
set -eu
names='sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh'
names="$names|exp|exp2|exp10|expm1|log|log2|log10|log1p|pow|cbrt|hypot|erf|erfc|tgamma|lgamma"
status=0
for library in "$@"; do
  imports=$(nm -u "$library")
  found=$(echo "$imports" | awk '{ print $NF }' |
    grep -E "^(__)?($names)(f|l|f32|f64)?(_finite)?(@.*)?\$" | sort -u || true)
  if [ -n "$found" ]; then
    echo "$library imports from the C library:" $found >&2
    status=1
  fi
done
exit $status
