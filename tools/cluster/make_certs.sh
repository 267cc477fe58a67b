#!/bin/sh
# Makes the certificates that let a Dask scheduler, its workers and the
# cluster driver recognise each other, and nobody else:
#   tools/cluster/make_certs.sh FOLDER [HOST ...]
# FOLDER gets ca.pem (the authority; every machine needs it), ca.key (keep it
# on this machine only), and a certificate with its key for each role:
# scheduler.pem/.key, worker.pem/.key, client.pem/.key. HOST names (or IP
# addresses) go into the scheduler's certificate beside localhost and
# 127.0.0.1. Dask checks that each peer's certificate comes from the
# authority, so a client or worker without one is refused; it does not
# check the role, so a worker's key can do all that a client's can (see
# docs/cluster.md). Valid 365 days.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 FOLDER [HOST ...]" >&2
  exit 2
fi
dir=$1
shift
mkdir -p "$dir"
umask 077

names="DNS:localhost,IP:127.0.0.1"
for host in "$@"; do
  case $host in
    *[!0-9.]*) names="$names,DNS:$host" ;;
    *) names="$names,IP:$host" ;;
  esac
done

openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 365 \
  -subj "/CN=Marvolt cluster authority" -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null

# Each certificate may do only what its role needs: the scheduler and the
# workers listen and connect, the client only connects, so that a client's
# key cannot serve as a worker or a scheduler. Only the scheduler's names
# the scheduler's hosts, and none may sign certificates.
for role in scheduler worker client; do
  case $role in
    scheduler) usage="subjectAltName=$names
extendedKeyUsage=serverAuth,clientAuth" ;;
    worker) usage="extendedKeyUsage=serverAuth,clientAuth" ;;
    client) usage="extendedKeyUsage=clientAuth" ;;
  esac
  usage="$usage
basicConstraints=critical,CA:FALSE"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=marvolt-$role" \
    -keyout "$dir/$role.key" -out "$dir/$role.csr" 2>/dev/null
  printf '%s\n' "$usage" >"$dir/$role.ext"
  openssl x509 -req -in "$dir/$role.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 365 \
    -extfile "$dir/$role.ext" -out "$dir/$role.pem" 2>/dev/null
  rm -f "$dir/$role.csr" "$dir/$role.ext"
done
rm -f "$dir/ca.srl"
chmod 644 "$dir"/*.pem
echo "$dir: ca.pem, scheduler, worker and client certificates and keys"
