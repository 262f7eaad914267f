#!/usr/bin/env bash
# Installs the build into a DESTDIR and checks it as a desktop and GIMP would;
# then builds the Debian package and checks it holds the same files and
# installs and removes cleanly in a throw-away dpkg root.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

desktop="$root/usr/share/applications/quillon.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
grep -qx 'Exec=quillon %f' "$desktop" || fail "Exec line"
grep -q '^MimeType=.*image/png;' "$desktop" || fail "MimeType line"
for size in 16 22 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/quillon.png"
  [ -s "$icon" ] || fail "no icon $icon"
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is not $size x $size"
done

version=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/quillon" --version) || fail "installed quillon --version"
[ "$version" = "quillon 0.1.0" ] || fail "installed quillon --version said '$version'"

# GIMP, with a private configuration folder, sees the installed plug-in.
plugins="$root/usr/lib/gimp/2.0/plug-ins"
[ -x "$plugins/quillon-gimp/quillon-gimp" ] || fail "no plug-in in $plugins"
config="$work/gimp"
mkdir -p "$config"/{patterns,brushes,gradients,palettes,dynamics,tool-presets,fonts,mypaint-brushes}
printf '(plug-in-path "${gimp_plug_in_dir}/plug-ins:%s")\n' "$plugins" > "$config/gimprc"
listed=$(cd "$work" && GIMP2_DIRECTORY="$config" timeout 180 gimp -i -f \
  -b '(let ((q (gimp-procedural-db-query "^plug-in-quillon$" "" "" "" "" "" "")))
         (gimp-message (string-append "LISTED:" (number->string (car q)) ":"
                                      (if (> (car q) 0) (car (cadr q)) "")
                                      ":" (list-ref (gimp-procedural-db-proc-info "plug-in-quillon") 0))))' \
  -b '(gimp-quit 0)' 2>&1) || { echo "$listed"; fail "gimp"; }
echo "$listed" | grep -q 'LISTED:1:plug-in-quillon:Paint on the layer' || {
  echo "$listed"; fail "GIMP does not list plug-in-quillon"; }

# The Debian package: the same files, and a clean install and removal.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" > "$work/cpack.log") ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/pkg/quillon_*.deb)
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./|/|' | sort > "$work/deb.txt"
(cd "$root" && find . ! -type d | sed 's|^\./|/|' | sort) > "$work/destdir.txt"
diff -u "$work/destdir.txt" "$work/deb.txt" || fail "the package's files differ from cmake --install's"

dpkgroot="$work/dpkg-root"
mkdir -p "$dpkgroot/var/lib/dpkg/info" "$dpkgroot/var/lib/dpkg/updates"
touch "$dpkgroot/var/lib/dpkg/status"
dpkg --root="$dpkgroot" --force-depends --force-script-chrootless -i "$deb" > "$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg -i"; }
[ -x "$dpkgroot/usr/bin/quillon" ] || fail "dpkg -i did not install quillon"
dpkg --root="$dpkgroot" --force-script-chrootless -r quillon > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
left=$(cd "$dpkgroot" && find . ! -type d ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "dpkg -r left: $left"

echo "install test: 1 passed, 0 failed"
