#!/usr/bin/env bash
# End to end: "Install from VSIX…" of the Extensions dialog (F11, Alt+I) asks with the desktop's
# open-file dialog titled "Select a .vsix file". Escape there installs nothing and leaves the
# button for the next try; the file given there is unpacked into the profile's extensions
# folder as publisher.name-version with its manifest, and the window says it was installed.
# A screenshot of the file dialog: SCREENSHOT.
#   vsix_install.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

export OSTREL_TEST_INSPECT=$work/inspect.json
config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$work/left" "$work/downloads" "$config"
printf '{}\n' >"$config/settings.json"
vsix=$work/downloads/acme.notes-1.2.0.vsix
package=$config/extensions/acme.notes-1.2.0
# As vsce packs a theme: the manifest naming publisher, name and version, the package under
# "extension/".
python3 - "$vsix" <<'PY'
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0" encoding="utf-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension=".json" ContentType="application/json"/><Default Extension=".vsixmanifest" ContentType="text/xml"/></Types>')
    z.writestr("extension.vsixmanifest", '<?xml version="1.0" encoding="utf-8"?><PackageManifest Version="2.0.0" '
               'xmlns="http://schemas.microsoft.com/developer/vsx-schema/2011"><Metadata>'
               '<Identity Language="en-US" Id="notes" Version="1.2.0" Publisher="acme"/><DisplayName>Notes</DisplayName></Metadata>'
               '<Installation><InstallationTarget Id="Microsoft.VisualStudio.Code"/></Installation>'
               '<Assets><Asset Type="Microsoft.VisualStudio.Code.Manifest" Path="extension/package.json" Addressable="true"/></Assets>'
               '</PackageManifest>')
    z.writestr("extension/package.json", json.dumps({
        "name": "notes", "publisher": "acme", "displayName": "Notes", "version": "1.2.0",
        "engines": {"vscode": "^1.90.0"},
        "contributes": {"themes": [{"label": "Notes Dark", "uiTheme": "vs-dark", "path": "./themes/dark.json"}]}}))
    z.writestr("extension/themes/dark.json", json.dumps({"name": "Notes Dark", "type": "dark", "colors": {}}))
PY

start 1 "$work/left"
wait_minute '[ -s "$OSTREL_TEST_INSPECT" ]' || fail "the window wrote no inspection file"
keys F11
wait_minute "window_holds \"window['modal']\"" || fail "F11 did not open the Extensions dialog"

# Escape in the file dialog: nothing is installed, and the button asks again.
keys alt+i
cancel_file_dialog "Select a .vsix file"
[ ! -e "$config/extensions/acme.notes-1.2.0" ] || fail "a cancelled file dialog installed the package"
keys alt+i
file_dialog_opened "Select a .vsix file"
import -window root "$shot" || true
answer_file_dialog "Select a .vsix file" "$vsix"
wait_minute "[ -f '$package/extension/package.json' ]" || fail "the file chosen in the dialog was not unpacked into $package"
[ -f "$package/extension/themes/dark.json" ] || fail "the package's theme was not unpacked"
[ -f "$package/extension.vsixmanifest" ] || fail "the package from a file does not keep its manifest"
wait_minute "window_holds \"window['status_message'].startswith('Installed ') and window['status_message'].endswith(' 1.2.0')\"" \
  || fail "the window did not say the package was installed: $(cat "$OSTREL_TEST_INSPECT")"
keys Escape
wait_minute "window_holds \"not window['modal']\"" || fail "Escape did not close the Extensions dialog"
close_and_wait
echo "vsix install e2e: ok"
