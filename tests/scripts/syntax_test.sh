#!/usr/bin/env bash
# Every shell script of scripts/ (the helpers a README row starts among them) starts bash and parses:
# a C++ formatter run over one once left it unable to start at all.
#   tests/scripts/syntax_test.sh REPOSITORY
set -uo pipefail
failed=0
checked=0
for file in "$1"/scripts/* "$1"/scripts/lib/*.sh; do
  [ -f "$file" ] || continue
  first=$(head -n 1 "$file")
  case "$file" in
    *.sh) ;;                                  # sourced, no interpreter line
    *) [[ "$first" == '#!'* ]] || { echo "FAIL: $file has no interpreter line"; failed=1; continue; }
       [[ "$first" == *bash* ]] || continue   # a Python script
       [ "$first" = '#!/usr/bin/env bash' ] || { echo "FAIL: $file starts with '$first'"; failed=1; }
       [ -x "$file" ] || { echo "FAIL: $file is not executable"; failed=1; } ;;
  esac
  bash -n "$file" || { echo "FAIL: $file does not parse"; failed=1; }
  checked=$((checked + 1))
done
[ "$checked" -gt 10 ] || { echo "FAIL: only $checked scripts found under $1/scripts"; exit 1; }
exit "$failed"
