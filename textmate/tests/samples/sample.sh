#!/bin/bash
set -euo pipefail
name="${1:-world}"
if [[ -n "$name" && $# -gt 0 ]]; then
  echo "Hello, $name" | tr a-z A-Z > /dev/null
fi
cat <<EOT
heredoc $name
EOT
for f in *.txt; do wc -l "$f"; done
function greet() { local x=$((1 + 2)); printf '%s\n' "$x"; }
