"""The Dask cluster a run uses: a local one on this machine (loopback only,
with TLS certificates made for the run, so that not even another user of
this machine can send it work), or an existing scheduler, reached over TLS
with the certificates of tools/cluster/make_certs.sh.
"""
import ipaddress
import logging
import os
import socket
import sys
from urllib.parse import urlsplit

import tasks

LOOPBACK = "127.0.0.1"
# Run in each worker of a local cluster (Dask runs a preload given as text):
# the workers share the terminal's process group, and a Ctrl-C is the
# driver's to handle, not a traceback from every worker.
IGNORE_INTERRUPTS = "import signal\nsignal.signal(signal.SIGINT, signal.SIG_IGN)\n"


def add_arguments(parser):
    group = parser.add_argument_group("cluster")
    group.add_argument("--workers", type=int, default=0,
                       help="a local cluster of this many single-threaded workers "
                       "(default: one per core this process may use)")
    group.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running scheduler, tls://HOST:PORT (tcp:// only on 127.0.0.1)")
    group.add_argument("--tls-ca", metavar="FILE", help="the certificate authority's certificate (ca.pem)")
    group.add_argument("--tls-cert", metavar="FILE", help="this client's certificate (client.pem)")
    group.add_argument("--tls-key", metavar="FILE", help="this client's key (client.key)")


# Tasks go to the scheduler as one graph a call, and Dask reads the source
# of the function that submits them for its dashboard: of these two lines,
# not of the driver's whole loop (which took most of its time a task).
def submit(client, function, *columns, **options):
    return client.map(function, *columns, pure=False, retries=2, **options)


def usable_cores():
    """The cores this process may run on: its affinity mask (taskset, a
    container's cpuset), no more than a cgroup v2 quota allows."""
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    try:
        with open("/sys/fs/cgroup/cpu.max") as f:
            quota, period = f.read().split()
        if quota != "max" and int(period) > 0:
            cores = min(cores, -(-int(quota) // int(period)))
    except (OSError, ValueError):
        pass
    return max(1, cores)


def _loopback(host):
    try:
        return ipaddress.ip_address(socket.gethostbyname(host)).is_loopback
    except (OSError, ValueError):
        return False


def security_from(args):
    from distributed.security import Security
    files = (args.tls_ca, args.tls_cert, args.tls_key)
    if not any(files):
        return None
    if not all(files):
        raise SystemExit("cluster: --tls-ca, --tls-cert and --tls-key go together")
    return Security(tls_ca_file=args.tls_ca, tls_client_cert=args.tls_cert, tls_client_key=args.tls_key,
                    require_encryption=True)


def scheduler_security(args):
    """The security settings for --scheduler; refuses, before the run
    touches a file, what would reach another machine in plain text."""
    parts = urlsplit(args.scheduler if "://" in args.scheduler else "tcp://" + args.scheduler)
    security = security_from(args)
    if parts.scheme != "tls" and not _loopback(parts.hostname or ""):
        raise SystemExit("cluster: a scheduler on another machine is reached over TLS only "
                         "(tls://HOST:PORT with --tls-ca, --tls-cert, --tls-key): its workers run what "
                         "any client sends them")
    if parts.scheme == "tls" and security is None:
        raise SystemExit("cluster: tls:// needs --tls-ca, --tls-cert and --tls-key")
    return security


def open_client(args):
    """(client, cluster or None); the caller closes both."""
    import dask
    from distributed import Client, LocalCluster
    # Quiet workers: the driver reports what matters. The local cluster's
    # workers set up their logging from the environment, before any
    # configuration reaches them.
    dask.config.set({"distributed.logging.distributed": "error"})
    os.environ["DASK_DISTRIBUTED__LOGGING__DISTRIBUTED"] = "error"
    if args.scheduler:
        return Client(args.scheduler, security=scheduler_security(args), timeout="30s"), None
    from distributed.security import Security
    workers = args.workers or usable_cores()
    # Every listener on loopback: the comms, and the plain HTTP server
    # (/health, /metrics, ...) that each worker starts even without a
    # dashboard, which Dask otherwise puts on every interface.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host=LOOPBACK,
                           protocol="tls://", security=Security.temporary(), dashboard_address=LOOPBACK + ":0",
                           worker_dashboard_address=LOOPBACK + ":0", silence_logs=40, preload=[IGNORE_INTERRUPTS])
    return Client(cluster), cluster


def close(client, cluster):
    try:
        client.close(timeout=10)
    finally:
        if cluster is not None:
            cluster.close(timeout=10)
            # The workers were of this machine: what their cancelled tasks
            # left goes now, not at some later run's first task.
            try:
                tasks.sweep()
            except (OSError, RuntimeError):
                pass  # a cache that the tasks refused holds nothing of theirs


def interrupted(text):
    """Says why the driver stops at a Ctrl-C. The calls to the cluster that
    it cut short end in the client's event loop later (a connection timed
    out, a reply never read): asyncio's complaints about them at exit say
    nothing to the user."""
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    warn(text)


def say(text):
    print(text, flush=True)


def warn(text):
    print(text, file=sys.stderr, flush=True)
