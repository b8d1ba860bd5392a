#!/bin/sh
# Installs the build into a temporary root and checks what a desktop install
# carries, then builds the Debian package and checks its name, its fields and
# its files.
#   installed_files.sh CMAKE CPACK BUILD_DIR VERSION APP_ID
set -eu
cmake=$1 cpack=$2 build=$3 version=$4 app_id=$5
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root/inst" "$cmake" --install "$build" --prefix /usr >/dev/null
usr="$root/inst/usr"

desktop-file-validate "$usr/share/applications/$app_id.desktop"
grep -qx "Exec=\"/usr/bin/vintrel\"" "$usr/share/applications/$app_id.desktop" ||
    fail "desktop entry does not start /usr/bin/vintrel"
appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml"

[ -f "$usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
    png="$usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done

for page in vintrel vintrel-report; do
    gz="$usr/share/man/man1/$page.1.gz"
    warnings=$(gzip -dc "$gz" | preconv | groff -man -ww -z -Tutf8 2>&1) || fail "$gz does not render"
    [ -z "$warnings" ] || fail "$gz: $warnings"
done

[ "$("$usr/bin/vintrel" --version)" = "vintrel $version" ] || fail "vintrel --version"
[ "$("$usr/bin/vintrel-report" --version)" = "vintrel-report $version" ] ||
    fail "vintrel-report --version"

# The package, built as a user would: cpack -G DEB with the build's configuration.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$root/pkg" >/dev/null
deb="$root/pkg/vintrel_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$root/pkg")"
depends=$(dpkg-deb -f "$deb" Depends)
# Debian 13 and later name some libraries with t64 (libqt6core6t64).
for dep in libqt6core6 libqt6widgets6 libxcb1; do
    echo "$depends" | grep -Eq "(^|[ ,|])$dep(t64)?([ ,|]|\$)" || fail "Depends lacks $dep: $depends"
done
# Qt's SVG image plugin draws the tray icon. The package that carries it here
# (libqt6svg6 on Debian 12, qt6-svg-plugins from 13 on) must be an alternative
# of Depends that its installed version satisfies.
plugin=$(dpkg-query -S '*/qt6/plugins/imageformats/libqsvg.so' 2>/dev/null | sed -n '1s/:.*//p')
[ -n "$plugin" ] || fail "no installed package carries Qt's SVG image plugin"
have=$(dpkg-query -W -f '${Version}' "$plugin")
satisfied=""
while read -r name relation wanted; do
    [ "$name" = "$plugin" ] || continue
    if [ -z "$relation" ]; then
        satisfied=yes
    elif dpkg --compare-versions "$have" "${relation#(}" "${wanted%)}"; then
        satisfied=yes
    fi
done <<EOF
$(echo "$depends" | tr ',|' '\n\n')
EOF
[ -n "$satisfied" ] || fail "Depends does not bring $plugin $have (Qt's SVG image plugin): $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = fonts-noto-cjk ] || fail "Recommends"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version"
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$root/contents"
for path in ./usr/bin/vintrel ./usr/bin/vintrel-report \
    "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml" \
    "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "./usr/share/icons/hicolor/48x48/apps/$app_id.png" \
    ./usr/share/man/man1/vintrel.1.gz ./usr/share/man/man1/vintrel-report.1.gz; do
    grep -qx "$path" "$root/contents" || fail "package lacks $path"
done
echo "installed files and package: ok"
