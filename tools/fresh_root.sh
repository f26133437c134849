#!/usr/bin/env bash
# make test-fresh-root: the README's two commands on a new Debian 12.
#
# Builds a minimal Debian 12 root under build/fresh-root (debootstrap's minbase variant plus git,
# make and ca-certificates, the only prerequisites README names), lets it reach the package
# registries as this machine does (its apt sources, its pip configuration, its extra certificate
# authorities, the local directories that configuration names, read-only), puts a fresh clone of
# this repository's HEAD in it, and runs `make demo` and then `make test` there with /tmp on a
# tmpfs. Each command's result and time are printed, and written to build/fresh-root.log.
#
# Runs as root (debootstrap, mounts, chroot). Everything is mounted in a private mount namespace,
# so nothing stays mounted when it ends, however it ends.
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."
CHECKOUT=$PWD
ROOT=$CHECKOUT/build/fresh-root
LOG=$CHECKOUT/build/fresh-root.log
SUITE=${FRESH_ROOT_SUITE:-bookworm}
TARGETS=${FRESH_ROOT_TARGETS:-demo test} # the make targets run inside, in order
# The repository sits where a developer's checkout would, with the shared corpus beside it.
INSIDE=/work/dravix
CORPUS=$(realpath -m "$CHECKOUT/../shared/corpus")

if [ "$(id -u)" -ne 0 ]; then
  echo "make test-fresh-root needs root (debootstrap, mount, chroot)" >&2
  exit 2
fi
if [ -z "${FRESH_ROOT_IN_NAMESPACE:-}" ]; then
  command -v debootstrap >/dev/null || { echo "debootstrap is needed: apt-get install debootstrap" >&2; exit 2; }
  FRESH_ROOT_IN_NAMESPACE=1 exec unshare -m --propagation private bash "$SELF" "$@"
fi

log() { printf '%s\n' "$*" | tee -a "$LOG"; }
: >"$LOG"

# -- the root ---------------------------------------------------------------------------------
# The first Debian mirror this machine's apt sources name.
mirror=$(grep -hoE '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
  /etc/apt/sources.list.d/*.list 2>/dev/null | awk '{print $2}' | grep -m1 '/debian/\?$' || true)
mirror=${mirror:-http://deb.debian.org/debian}
rm -rf "$ROOT"
mkdir -p "$ROOT"
start=$(date +%s)
debootstrap --variant=minbase --include=git,make,ca-certificates "$SUITE" "$ROOT" "$mirror" \
  >"$ROOT.debootstrap.log" 2>&1 || { tail -20 "$ROOT.debootstrap.log" >&2; exit 1; }
log "debootstrap --variant=minbase $SUITE ($mirror): $(($(date +%s) - start)) s"

# -- what reaching the registries takes -------------------------------------------------------
# apt: this machine's sources, their keys and its settings.
cp -a /etc/apt/sources.list.d/. "$ROOT/etc/apt/sources.list.d/"
[ -f /etc/apt/sources.list ] && cp -a /etc/apt/sources.list "$ROOT/etc/apt/"
cp -a /etc/apt/trusted.gpg.d/. "$ROOT/etc/apt/trusted.gpg.d/"
cp -an /etc/apt/apt.conf.d/. "$ROOT/etc/apt/apt.conf.d/"
for keyring in $(grep -hoE 'Signed-By: *[^ ]+|signed-by=[^] ]+' -r /etc/apt/sources.list* 2>/dev/null |
  sed -E 's/^(Signed-By: *|signed-by=)//' | sort -u); do
  [ -f "$keyring" ] && [ ! -e "$ROOT$keyring" ] && install -D -m 644 "$keyring" "$ROOT$keyring"
done
# Names and addresses.
cp -L /etc/resolv.conf /etc/hosts "$ROOT/etc/"
# Extra certificate authorities, added to the root's bundle as this machine added them.
if compgen -G "/usr/local/share/ca-certificates/*" >/dev/null; then
  cp -a /usr/local/share/ca-certificates/. "$ROOT/usr/local/share/ca-certificates/"
  chroot "$ROOT" update-ca-certificates >/dev/null
fi
# pip: its configuration files, and the local directories they (or PIP_* variables) name.
pip_files=()
for file in /etc/pip.conf /etc/xdg/pip /root/.config/pip /root/.pip/pip.conf; do
  if [ -e "$file" ]; then
    mkdir -p "$ROOT$(dirname "$file")"
    cp -a "$file" "$ROOT$(dirname "$file")/"
    pip_files+=("$file")
  fi
done
pip_env=()
while IFS= read -r line; do pip_env+=("$line"); done < <(env | grep '^PIP_' || true)
local_dirs=$( (cat $(find "${pip_files[@]}" -type f 2>/dev/null) 2>/dev/null || true; printf '%s\n' "${pip_env[@]}") |
  grep -oE '(file://)?/[^ ,;"]+' | sed -E 's|^file://||' | grep -vE '^/(etc|usr|proc|sys|dev)(/|$)' |
  while read -r path; do
    # The index's top directory (file:///opt/pypi/simple: /opt/pypi), for the files it links to.
    path=${path%/}
    [ "$(basename "$path")" = simple ] && path=$(dirname "$path")
    [ -f "$path" ] && path=$(dirname "$path")
    [ -d "$path" ] && echo "$path"
  done | sort -u)

# -- the root as a machine of its own ---------------------------------------------------------
mount --bind "$ROOT" "$ROOT" # a mount point of its own, so that mounts inside behave as on a machine
mount -t proc proc "$ROOT/proc"
mount --rbind /sys "$ROOT/sys"
mount --rbind /dev "$ROOT/dev"
mount -t tmpfs -o mode=1777 tmpfs "$ROOT/tmp"
for dir in $local_dirs; do
  mkdir -p "$ROOT$dir"
  mount --bind "$dir" "$ROOT$dir"
  mount -o remount,ro,bind "$ROOT$dir"
  log "read-only from this machine: $dir"
done
if [ -d "$CORPUS" ]; then
  mkdir -p "$ROOT/work/shared/corpus"
  mount --bind "$CORPUS" "$ROOT/work/shared/corpus"
  mount -o remount,ro,bind "$ROOT/work/shared/corpus"
fi

# -- a fresh clone, and the two commands -------------------------------------------------------
mkdir -p "$ROOT/work"
git clone -q --no-local "$CHECKOUT" "$ROOT$INSIDE"
log "clone of $(git -C "$CHECKOUT" rev-parse --short HEAD) at $INSIDE; /tmp on tmpfs"

inside() {
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    TERM=dumb "${pip_env[@]}" chroot "$ROOT" /bin/bash -c "cd $INSIDE && $1"
}

status=0
for target in $TARGETS; do
  start=$(date +%s)
  if inside "make $target" >"$CHECKOUT/build/fresh-root.make-$target.log" 2>&1; then
    result=passed
  else
    result="FAILED (status $?; see build/fresh-root.make-$target.log)"
    status=1
  fi
  elapsed=$(($(date +%s) - start))
  log "make $target: $result in $((elapsed / 60)) min $((elapsed % 60)) s"
  tail -3 "$CHECKOUT/build/fresh-root.make-$target.log" | sed 's/^/    /' | tee -a "$LOG"
done
exit $status
