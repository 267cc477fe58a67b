#!/bin/bash
# Runs the README's two set-up commands, as the README writes them, in a
# fresh minimal Debian 12 root on two cores, the way a new user meets them:
#
#   scripts/fresh_debian_check.sh [ROOT_FOLDER] [REVISION]
#
# ROOT_FOLDER (default /tmp/marvolt-fresh-debian) is made anew with
# debootstrap (as root) from the mirror of this machine's apt sources; REVISION
# (default HEAD) of this clone is copied in. Prints each command's status
# and time, and the end of the test run; exits 1 when either fails.
set -u
clone="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${1:-/tmp/marvolt-fresh-debian}"
revision="${2:-HEAD}"
command -v debootstrap >/dev/null || "$clone/scripts/setup.sh" debootstrap
unmount() { for m in dev/pts dev proc sys; do umount -l "$root/$m" 2>/dev/null; done; }
unmount
rm -rf "$root"
# The mirror this machine's own apt sources name (deb822 or one-line form).
mirror=$(
  { sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null
    sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\)[[:space:]]\+bookworm[[:space:]].*/\2/p' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
  } | tr ' ' '\n' | grep -v -e '-security' -e '^$' | head -n 1
)
[[ -n $mirror ]] || { echo "no Debian mirror in this machine's apt sources"; exit 1; }
echo "mirror: $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { echo "debootstrap failed: $root.debootstrap.log"; exit 1; }
trap unmount EXIT
mount --bind /proc "$root/proc" && mount --bind /sys "$root/sys" && mount --bind /dev "$root/dev" &&
  mount --bind /dev/pts "$root/dev/pts" || exit 1
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q "$clone" "$root/root/marvolt" && git -C "$root/root/marvolt" checkout -q "$revision" || exit 1
readme="$root/root/marvolt/README.md"
first=$(grep -m1 '^    scripts/setup.sh && cmake' "$readme" | sed 's/^    //')
second=$(grep -m1 '^    scripts/setup.sh --tests' "$readme" | sed 's/^    //')
[[ -n $first && -n $second ]] || { echo "the README's set-up commands were not found"; exit 1; }
status=0
run() {  # name, command, input
  local started rc
  started=$(date +%s)
  echo "$3" | chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    taskset -c 0,1 /bin/bash -c "cd /root/marvolt && $2" >"$root.$1.log" 2>&1
  rc=$?
  echo "$1: status $rc after $(($(date +%s) - started)) s ($2)"
  [[ $rc == 0 ]] || status=1
}
run build-and-start "$first" quit
run tests "$second" ""
tail -n 2 "$root.tests.log"
exit $status
