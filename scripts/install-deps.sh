#!/usr/bin/env bash
# Installs the Debian packages of the named lists that this machine lacks.
#   scripts/install-deps.sh [build] [test]     (default: build)
# "build" is scripts/packages-build.txt (building and running), "test" scripts/packages-test.txt
# (what only the test command needs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=(build)
wanted=()
for list in "${lists[@]}"; do
  case $list in
    build | test) ;;
    *)
      echo "install-deps: unknown list '$list' (build or test)" >&2
      exit 2
      ;;
  esac
  mapfile -t -O "${#wanted[@]}" wanted < <(grep -v -E '^\s*(#|$)' "$here/packages-$list.txt" | awk '{print $1}')
done
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
