#!/usr/bin/env bash
# End to end: files that no tree-sitter grammar serves are coloured by their TextMate grammars
# in the real `ostrel` window. F4 on a C++, a Ruby and a Java file opens each in an editor tab;
# the window's inspection file (OSTREL_TEST_INSPECT) tells the grammar each editor took and the
# styles its first rows are drawn with, and a screenshot of each shows the colours.
# Screenshots: SCREENSHOT less ".png" plus "-<language>.png".
#   editor_textmate.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
cat >"$left/a.cpp" <<'CPP'
#include <vector>
// Counts the items.
int count(const std::vector<int>& items) {
    return static_cast<int>(items.size()) + 1;
}
CPP
cat >"$left/b.rb" <<'RB'
# Greets someone.
class Greeter
  def hello(name) = "Hello, #{name}"
end
RB
cat >"$left/c.java" <<'JAVA'
// A sample class.
public class C {
    private static final String NAME = "c";
    public int twice(int x) { return x * 2; }
}
JAVA

export OSTREL_TEST_INSPECT=$work/inspect.json
picture() { import -window root "$shot-$1.png" || true; }
inspect() {
  [ -s "$OSTREL_TEST_INSPECT" ] || return 0
  python3 - "$OSTREL_TEST_INSPECT" "$1" <<'PY'
import json, os, sys
editors = {os.path.basename(e["path"]): e for e in json.load(open(sys.argv[1]))["editors"]}
try:
    print(eval(sys.argv[2]))
except (KeyError, IndexError):
    pass
PY
}
wait_long() {
  for _ in $(seq 300); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

start 1 "$left"
sleep 1.5

# The panel lists a.cpp, b.rb, c.java: F4 on each, Ctrl+W back to the panel after the look.
row=0
for entry in a.cpp:source.cpp:cpp b.rb:source.ruby:ruby c.java:source.java:java; do
  IFS=: read -r file scope name <<<"$entry"
  keys Home
  for _ in $(seq 0 $row); do keys Down; done
  keys F4
  wait_long '[ "$(inspect "editors[\"'"$file"'\"][\"textmate\"][\"scope\"]")" = '"$scope"' ]' \
    || fail "$file is not highlighted by $scope: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
  styles=$(inspect "' '.join(editors['$file']['textmate']['styles'])")
  for wanted in comment keyword string; do
    case " $styles " in *" $wanted "*) ;; *) fail "$file shows no $wanted colour (styles: $styles)" ;; esac
  done
  sleep 0.3
  picture "$name"
  keys ctrl+w
  sleep 0.5
  row=$((row + 1))
done
close_and_wait
