#!/usr/bin/env bash
# Builds the Debian package from a build tree (default build/) and checks what an installer gets:
# the programs, the menu entry and its icon, the service unit, the maintainer scripts, run-time
# dependencies found by dpkg-shlibdeps, and lintian without errors.
# Usage: tests/packaging/check-package.sh [build tree]
set -euo pipefail
cd "$(dirname "$0")/../.."
tree="${1:-build}"
failures=0
fail() {
    echo "check-package: FAIL: $*" >&2
    failures=$((failures + 1))
}

deb="$(./scripts/package.sh "$tree")"
[ -f "$deb" ] || { echo "check-package: no package built" >&2; exit 1; }
echo "check-package: $deb"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"

# Contents.
for f in usr/bin/mora usr/bin/mora-sim-telmodem usr/bin/mora-sim-gsmmodem \
    usr/share/applications/brennvik-mora.desktop \
    usr/share/icons/hicolor/scalable/apps/brennvik-mora.svg \
    lib/systemd/system/mora.service \
    usr/share/doc/brennvik-mora/copyright usr/share/doc/brennvik-mora/changelog.gz \
    usr/share/doc/brennvik-mora/install.md usr/share/doc/brennvik-mora/user-guide.md \
    usr/share/doc/brennvik-mora/examples/99-mora-serial.rules \
    usr/share/man/man1/mora.1.gz usr/share/man/man1/mora-sim-telmodem.1.gz \
    usr/share/man/man1/mora-sim-gsmmodem.1.gz; do
    [ -f "$work/root/$f" ] || fail "$f is not in the package"
done
for size in 16 22 24 32 48 64 128 256; do
    png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/brennvik-mora.png"
    if [ ! -f "$png" ]; then
        fail "no ${size}x${size} icon"
    elif ! file "$png" | grep -q "PNG image data, $size x $size"; then
        fail "the ${size}x${size} icon is $(file -b "$png")"
    fi
done
for prog in mora mora-sim-telmodem mora-sim-gsmmodem; do
    file "$work/root/usr/bin/$prog" | grep -q ", stripped" || fail "$prog is not stripped"
done
# The programs as packaged run (stripping and renaming broke nothing).
"$work/root/usr/bin/mora" --help | grep -q -- "--headless" || fail "mora --help does not run"
# The manual pages are well-formed and name every mode of the program.
for page in mora mora-sim-telmodem mora-sim-gsmmodem; do
    warnings="$(LC_ALL=C.UTF-8 man --warnings -l -Tutf8 "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man $page warns: $warnings"
done
for mode in --headless --demo --init-database; do
    zcat "$work/root/usr/share/man/man1/mora.1.gz" | grep -qF -- "$(sed 's/-/\\-/g' <<<"$mode")" ||
        fail "man mora lacks $mode"
done

# Dependencies: from dpkg-shlibdeps, so the Qt 6, database and XML libraries are named.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "check-package: Depends: $depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 \
    libsqlite3-0 libxerces-c3.2 libssl3 libsystemd0 adduser; do
    grep -Eq "(^|, )${lib//+/\\+}( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
done

# The menu entry starts the packaged program with the packaged icon.
desktop="$work/root/usr/share/applications/brennvik-mora.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the menu entry"
grep -qx "Exec=mora" "$desktop" || fail "the menu entry does not start mora"
grep -qx "Icon=brennvik-mora" "$desktop" || fail "the menu entry does not name the icon"

# The service: the station without windows as the user mora, in the Debian folders.
unit="$work/root/lib/systemd/system/mora.service"
for line in "Type=notify" "WatchdogSec=30" "User=mora" "SupplementaryGroups=dialout" "Environment=MORA_CONFIG_DIR=/etc/mora" \
    "StateDirectory=mora" "WorkingDirectory=/var/lib/mora" "Restart=on-failure" "KillSignal=SIGTERM" \
    "StandardOutput=journal" "StandardError=journal" "WantedBy=multi-user.target" "UMask=0027" \
    "DevicePolicy=closed" "DeviceAllow=char-ttyS rw" "DeviceAllow=char-ttyUSB rw" "DeviceAllow=char-ttyACM rw"; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
grep -Eq "^ExecStart=/usr/bin/mora --headless( |$)" "$unit" || fail "the unit does not run mora --headless"
# Configuration is read only: nothing but the state folder may be written.
grep -q "^ReadWritePaths=" "$unit" && fail "the unit lets the service write outside /var/lib/mora"
if command -v systemd-analyze >/dev/null 2>&1; then
    # Only the unit's syntax: the user and the program are not installed on the build machine.
    systemd-analyze verify --man=no "$unit" 2>&1 | grep -Ei "unknown|invalid|failed to parse" &&
        fail "systemd-analyze finds errors in the unit"
    exposure="$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1 | grep "Overall exposure" || true)"
    echo "check-package: ${exposure:-systemd-analyze security gave no figure}"
    grep -Eq " (OK|SAFE|PERFECT) " <<<"$exposure" || fail "the unit is not hardened to OK: $exposure"
fi

# Maintainer scripts: present, executable, valid shell; the user is made in the group dialout.
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "$script is missing or not executable"
    sh -n "$work/control/$script" || fail "$script is not valid shell"
done
grep -q "adduser --system" "$work/control/postinst" || fail "postinst makes no system user"
grep -q "adduser mora dialout" "$work/control/postinst" || fail "postinst does not add mora to dialout"

# lintian: warnings may stay, errors may not.
lintian_out="$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)"
echo "$lintian_out" | sed 's/^/check-package: lintian: /'
if grep -q "^E: " <<<"$lintian_out"; then
    fail "lintian reports errors"
fi

# The life cycle on this machine: install over an account and an /etc/mora an administrator
# made (with the spool an earlier version kept there), remove, reinstall, purge. Only as root on
# a machine that has none of the package's traces, which are all removed again at the end.
owner_mode() { stat -c '%U:%G %a' "$1" 2>/dev/null || echo "missing"; }
expect() { # path, "user:group mode"
    [ "$(owner_mode "$1")" = "$2" ] || fail "$1 is $(owner_mode "$1"), not $2"
}
if [ "$(id -u)" -ne 0 ] || getent passwd mora >/dev/null || getent group mora >/dev/null ||
    [ -e /etc/mora ] || [ -e /var/lib/mora ] || dpkg-query -W brennvik-mora >/dev/null 2>&1; then
    echo "check-package: install, removal and purge not tried (needs root and a machine without" \
        "the user mora, /etc/mora, /var/lib/mora and the package)"
else
    cleanup_install() {
        dpkg --purge brennvik-mora >/dev/null 2>&1 || true
        userdel mora >/dev/null 2>&1 || true
        groupdel mora >/dev/null 2>&1 || true
        rm -rf /etc/mora /var/lib/mora
        rm -rf "$work"
    }
    trap cleanup_install EXIT
    adduser --system --no-create-home --home /nonexistent mora >/dev/null 2>&1
    install -d -m 0755 /etc/mora
    echo '{"DatabaseUrl": "postgresql://mora:secret@db1.example.net/mora"}' >/etc/mora/Settings.json
    chmod 0644 /etc/mora/Settings.json
    echo "kept alarm" >/etc/mora/AlarmSpool.db
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i fails: $(cat "$work/dpkg.log")"
    id -nG mora | grep -qw mora || fail "the user mora is not in the group mora"
    id -nG mora | grep -qw dialout || fail "the user mora is not in the group dialout"
    expect /etc/mora "root:mora 750"
    expect /etc/mora/serial "root:mora 750"
    expect /etc/mora/Settings.json "root:mora 640"
    expect /var/lib/mora "mora:mora 700"
    expect /var/lib/mora/AlarmSpool.db "mora:mora 600"
    [ -e /etc/mora/AlarmSpool.db ] && fail "the spool of the earlier version stays in /etc/mora"
    grep -q "kept alarm" /var/lib/mora/AlarmSpool.db 2>/dev/null || fail "the spool lost its alarms on the move"
    [ -L /etc/systemd/system/multi-user.target.wants/mora.service ] || fail "the service is not enabled"
    # The station's alarm log, as an administrator copied it in.
    echo "alarm log" >/var/lib/mora/MORA_10.mdb
    dpkg -r brennvik-mora >"$work/dpkg.log" 2>&1 || fail "dpkg -r fails: $(cat "$work/dpkg.log")"
    [ "$(readlink /etc/systemd/system/mora.service)" = /dev/null ] || fail "the removal does not mask the service"
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "the reinstall fails: $(cat "$work/dpkg.log")"
    [ -e /etc/systemd/system/mora.service ] && fail "the reinstall leaves the service masked"
    [ -L /etc/systemd/system/multi-user.target.wants/mora.service ] || fail "the reinstall does not enable the service"
    expect /var/lib/mora/MORA_10.mdb "mora:mora 644"
    dpkg --purge brennvik-mora >"$work/dpkg.log" 2>&1 || fail "dpkg --purge fails: $(cat "$work/dpkg.log")"
    [ -e /etc/mora ] && fail "the purge leaves /etc/mora"
    grep -q "alarm log" /var/lib/mora/MORA_10.mdb 2>/dev/null || fail "the purge deletes the alarm log"
    grep -q "kept alarm" /var/lib/mora/AlarmSpool.db 2>/dev/null || fail "the purge deletes the spool"
    [ -e /etc/systemd/system/mora.service ] || [ -e /etc/systemd/system/multi-user.target.wants/mora.service ] &&
        fail "the purge leaves the service's links"
    echo "check-package: installed over an administrator's account and /etc/mora, removed, reinstalled, purged"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures check(s) failed" >&2
    exit 1
fi
echo "check-package: the package is complete"
