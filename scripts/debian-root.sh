# Minimal Debian roots made with debootstrap from the archive this machine's own apt sources name, and
# their removal; sourced by scripts/fresh-check and scripts/pg-cluster (needs root).

# The first URI of the main archive (an entry for a bare release name, not -updates or -security) in
# the one-line and the deb822 source lists; the archive serves every suite, whichever this machine runs.
debian_archive_uri() {
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '{ line = $0; gsub(/\[[^]]*\]/, "", line); n = split(line, f, " ")
             if (n >= 3 && f[1] == "deb" && f[3] ~ /^[a-z]+$/) print f[2] }'
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk '
        function flush() { if (ok && uri != "") for (i = 1; i <= n; i++) if (suites[i] ~ /^[a-z]+$/) { print uri; break }
                           uri = ""; n = 0; ok = 1 }
        BEGIN { ok = 1 }
        /^[[:space:]]*$/ { flush(); next }
        /^URIs:/ { uri = $2 }
        /^Suites:/ { n = split(substr($0, 8), suites, " ") }
        /^Enabled:[[:space:]]*no/ { ok = 0 }
        END { flush() }'
  } | head -n 1
}

# debian_root_build SUITE ROOT LOG [PACKAGE...]: a minbase root of SUITE with the machine's apt access
# settings and name resolution, and the packages installed (a server package makes no system cluster).
debian_root_build() {
  local suite=$1 root=$2 log=$3 url status
  shift 3
  command -v debootstrap >/dev/null || { echo "debootstrap is not installed (scripts/install-deps)" >&2; return 1; }
  url=$(debian_archive_uri)
  [ -n "$url" ] || { echo "no Debian archive in this machine's apt sources" >&2; return 1; }
  debootstrap --variant=minbase "$suite" "$root" "$url" >"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; echo "debootstrap of $suite failed (network access to the archive?)" >&2; return 1; }
  for f in /etc/apt/apt.conf.d/*; do
    [ -f "$f" ] && grep -q '^Acquire::' "$f" && cp -a "$f" "$root/etc/apt/apt.conf.d/"
  done
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  [ -s "$root/etc/hosts" ] || cp -L /etc/hosts "$root/etc/hosts"
  [ $# -eq 0 ] && return 0
  mkdir -p "$root/etc/postgresql-common"
  echo "create_main_cluster = false" >"$root/etc/postgresql-common/createcluster.conf"
  # Some maintainer scripts need /proc; it is mounted for the install only.
  mount -t proc proc "$root/proc"
  status=0
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 \
    apt-get install -y -q --no-install-recommends "$@" >>"$log" 2>&1 || status=$?
  umount "$root/proc"
  [ "$status" -eq 0 ] || { tail -n 20 "$log" >&2; echo "installing $* into the $suite root failed" >&2; return 1; }
  rm -rf "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/*
}

# debian_root_remove ROOT: stops what runs inside ROOT (or in a root made inside it), unmounts what is
# mounted under it and removes it; leaves it in place (and fails) if a mount could not be undone, so
# nothing outside is deleted.
debian_root_remove() {
  local root=$1 p m
  [ -e "$root" ] || return 0
  root=$(cd "$root" && pwd -P)
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/root" 2>/dev/null)" in
    "$root" | "$root"/*) kill -9 "${p#/proc/}" 2>/dev/null || true ;;
    esac
  done
  for m in $(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
  if awk -v r="$root/" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "mounts left under $root; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
