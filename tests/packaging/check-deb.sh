#!/bin/sh
# Builds the two Debian packages from a built tree into a temporary folder and checks them.
#
# Usage: check-deb.sh CPACK_CONFIG VERSION contents|lintian  (VERSION: the packages' version)
#   contents: every installed file of each package, the control fields (the daemon's package
#             pulls in no graphical library, the desktop's depends on the daemon's), the
#             maintainer scripts, and the few lines of installed files that only the packaging
#             decides (the units' commands, the autostart entry).
#   lintian:  Debian's package checker reports no error and no warning on either package.
set -u

config=$1
version=$2
mode=$3

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

tools="cpack dpkg-deb dpkg-shlibdeps dpkg"
[ "$mode" = lintian ] && tools="$tools lintian"
for tool in $tools; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-deb.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not build the packages" >&2
    exit 1
fi

architecture=$(dpkg --print-architecture)
daemon_deb="$work/quorvaned_${version}_${architecture}.deb"
desktop_deb="$work/quorvane_${version}_${architecture}.deb"
for deb in "$daemon_deb" "$desktop_deb"; do
    if [ ! -f "$deb" ]; then
        echo "FAIL: no $(basename "$deb"); cpack made: $(cd "$work" && ls -- *.deb 2>/dev/null | tr '\n' ' ')" >&2
        exit 1
    fi
done
count=$(find "$work" -maxdepth 1 -name '*.deb' | wc -l)
[ "$count" -eq 2 ] || fail "cpack made $count packages, expected two"

if [ "$mode" = lintian ]; then
    # Errors and warnings only; --fail-on makes either fail the run.
    for deb in "$daemon_deb" "$desktop_deb"; do
        if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
            cat "$work/lintian.log" >&2
            fail "lintian reports errors or warnings on $(basename "$deb")"
        fi
    done
    if [ "$failures" -gt 0 ]; then
        exit 1
    fi
    echo "lintian: no error and no warning on $(basename "$daemon_deb") and $(basename "$desktop_deb")"
    exit 0
fi

# Every file a package must hold, with the mode it must have; and nothing more.
daemon_files="
-rwxr-xr-x ./usr/bin/quorvaned
-rw-r--r-- ./lib/udev/rules.d/60-quorvane-hidraw.rules
-rw-r--r-- ./lib/systemd/system/quorvaned.service
-rw-r--r-- ./lib/systemd/system/quorvaned@.service
-rw-r--r-- ./usr/lib/sysusers.d/quorvane.conf
-rw-r--r-- ./usr/share/man/man8/quorvaned.8.gz
-rw-r--r-- ./usr/share/doc/quorvaned/copyright
-rw-r--r-- ./usr/share/doc/quorvaned/changelog.gz
-rw-r--r-- ./usr/share/metainfo/org.quorvane.quorvaned.metainfo.xml
"
desktop_files="
-rwxr-xr-x ./usr/bin/quorvane
-rw-r--r-- ./usr/share/applications/quorvane.desktop
-rw-r--r-- ./etc/xdg/autostart/quorvane-autostart.desktop
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/quorvane.svg
-rw-r--r-- ./usr/share/man/man1/quorvane.1.gz
-rw-r--r-- ./usr/share/doc/quorvane/copyright
-rw-r--r-- ./usr/share/doc/quorvane/changelog.gz
"
check_files() { # DEB EXPECTED
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $1, $6 }' >"$work/contents"
    echo "$2" | while read -r mode path; do
        [ -n "$path" ] || continue
        actual=$(awk -v p="$path" '$2 == p { print $1 }' "$work/contents")
        if [ -z "$actual" ]; then
            echo "FAIL: $(basename "$1") lacks $path" >&2
            echo x >>"$work/missing"
        elif [ "$actual" != "$mode" ]; then
            echo "FAIL: $path has mode $actual, expected $mode" >&2
            echo x >>"$work/missing"
        fi
    done
    awk '{ print $2 }' "$work/contents" | while read -r path; do
        echo "$2" | awk '{ print $2 }' | grep -qxF "$path" || { echo "FAIL: $(basename "$1") holds $path, which belongs to no list" >&2; echo x >>"$work/missing"; }
    done
}
check_files "$daemon_deb" "$daemon_files"
check_files "$desktop_deb" "$desktop_files"
[ -f "$work/missing" ] && failures=$((failures + $(wc -l <"$work/missing")))

field() { dpkg-deb -f "$1" "$2"; }
check_field() { # DEB FIELD VALUE
    actual=$(field "$1" "$2")
    [ "$actual" = "$3" ] || fail "$(basename "$1"): control field $2 is '$actual', expected '$3'"
}
depends_on() { # DEB PACKAGE
    field "$1" Depends | tr ',' '\n' | grep -q "^ *$2\( \|$\)"
}
for deb in "$daemon_deb" "$desktop_deb"; do
    check_field "$deb" Version "$version"
    check_field "$deb" Architecture "$architecture"
    check_field "$deb" Maintainer "Quorvane developers <developers@quorvane.org>"
    [ -n "$(field "$deb" Description)" ] || fail "$(basename "$deb"): control field Description is empty"
    echo "$(field "$deb" Recommends)" | grep -q libcurl4 || fail "$(basename "$deb"): Recommends lacks libcurl4 (the mail loads it)"
done
check_field "$daemon_deb" Package quorvaned
check_field "$desktop_deb" Package quorvane
# The libraries the programs link come from dpkg-shlibdeps; libmosquitto1, loaded when MQTT is
# first used, is named by hand. The daemon's package pulls in no
# graphical library, also not through what it recommends.
for package in libc6 libqt6core6 libsystemd0 libmosquitto1; do
    depends_on "$daemon_deb" "$package" || fail "quorvaned Depends lacks $package (is: $(field "$daemon_deb" Depends))"
done
for package in libqt6gui6 libqt6widgets6 libqt6charts6 libqt6opengl6 libx11-6 libxcb1 libgl1 qt6-qpa-plugins; do
    if depends_on "$daemon_deb" "$package" || field "$daemon_deb" Recommends | tr ',' '\n' | grep -q "^ *$package\( \|$\)"; then
        fail "quorvaned pulls in the graphical library $package"
    fi
done
for package in libqt6widgets6 libqt6charts6; do
    depends_on "$desktop_deb" "$package" || fail "quorvane Depends lacks $package"
done
depends_on "$desktop_deb" "quorvaned (= $version)" \
    || field "$desktop_deb" Depends | tr ',' '\n' | grep -q "^ *quorvaned (= $version)" \
    || fail "quorvane does not depend on quorvaned of its version (is: $(field "$desktop_deb" Depends))"
# An upgrade from the one package of before (the program's version alone) takes its files over;
# the desktop package of this version is not meant.
for relation in Breaks Replaces; do
    field "$daemon_deb" "$relation" | grep -qF "quorvane (<< $version)" \
        || fail "quorvaned has no $relation on the one quorvane package before $version"
done

# Maintainer scripts: present and executable where they belong; the conffile list names the
# /etc file. systemd is told through deb-systemd-helper and deb-systemd-invoke, never told to
# start, enable or restart by hand.
dpkg-deb -e "$daemon_deb" "$work/daemon-control"
dpkg-deb -e "$desktop_deb" "$work/desktop-control"
for script in postinst prerm postrm; do
    [ -x "$work/daemon-control/$script" ] || fail "quorvaned has no executable $script"
done
grep -qx /etc/xdg/autostart/quorvane-autostart.desktop "$work/desktop-control/conffiles" 2>/dev/null \
    || fail "conffiles does not list /etc/xdg/autostart/quorvane-autostart.desktop"
for script in postinst prerm postrm; do
    grep -Eq '(^|[;&|] *| )systemctl +(--[a-z-]+ +)*(start|stop|enable|disable|restart|try-restart|reload-or-restart|mask|unmask) ' \
        "$work/daemon-control/$script" && fail "$script calls systemctl for what deb-systemd-helper or deb-systemd-invoke does"
done
grep -Eq 'deb-systemd-helper +(enable|reenable) ' "$work/daemon-control/postinst" \
    && fail "postinst enables quorvaned by itself"
grep -Eq 'deb-systemd-invoke +(start|restart) ' "$work/daemon-control/postinst" \
    && fail "postinst starts quorvaned by itself"

# The installed files whose lines the packaging decides.
mkdir "$work/root"
dpkg-deb -x "$daemon_deb" "$work/root"
dpkg-deb -x "$desktop_deb" "$work/root"
unit="$work/root/lib/systemd/system/quorvaned.service"
if [ -f "$unit" ]; then
    grep -qx 'ExecStart=/usr/bin/quorvaned --config /var/lib/quorvane/quorvane.INI --log-dir /var/lib/quorvane' "$unit" \
        || fail "the unit's ExecStart is not the installed quorvaned with the state directory"
    for line in Type=notify User=quorvane SupplementaryGroups=dialout StateDirectory=quorvane WatchdogSec=30; do
        grep -qx "$line" "$unit" || fail "the unit lacks $line"
    done
fi
template="$work/root/lib/systemd/system/quorvaned@.service"
if [ -f "$template" ]; then
    grep -qx 'ExecStart=/usr/bin/quorvaned --config /var/lib/quorvane/%i/quorvane.INI --log-dir /var/lib/quorvane/%i' "$template" \
        || fail "the template's ExecStart is not the instance's folder"
    for line in Type=notify User=quorvane SupplementaryGroups=dialout StateDirectory=quorvane/%i WatchdogSec=30; do
        grep -qx "$line" "$template" || fail "the template lacks $line"
    done
fi
autostart="$work/root/etc/xdg/autostart/quorvane-autostart.desktop"
[ -f "$autostart" ] && { grep -qx 'Hidden=true' "$autostart" || fail "the system-wide autostart entry is not off (Hidden=true)"; }
for file in usr/share/man/man1/quorvane.1.gz usr/share/man/man8/quorvaned.8.gz usr/share/doc/quorvane/changelog.gz; do
    [ -f "$work/root/$file" ] && { gzip -t "$work/root/$file" 2>/dev/null || fail "$file is not gzip"; }
done
gzip -dc "$work/root/usr/share/doc/quorvaned/changelog.gz" 2>/dev/null | head -1 | grep -q "^quorvane ($version) " \
    || fail "the changelog's latest entry is not version $version"

if [ "$failures" -gt 0 ]; then
    echo "$failures problem(s) in the packages" >&2
    exit 1
fi
echo "$(basename "$daemon_deb"), $(basename "$desktop_deb"): every file, field and script as expected"
