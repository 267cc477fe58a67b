"""What the farm's scheduler loads (dask scheduler --preload
tools/cluster/farm_scheduler.py): a worker is refused when it registers
unless its certificate may serve (extended key usage serverAuth, or no
usage named). The client's certificate is made for connecting only: a
worker started with it could connect and be handed tasks, but neither the
scheduler nor the other workers could ever reach it, and its tasks would
never return. Dask's own checks take any certificate of the authority.
"""
import logging
import time

logger = logging.getLogger("distributed.scheduler")


def cannot_serve(comm):
    """Why the peer of a TLS comm cannot serve, or None when it can (or
    when the comm is not TLS)."""
    sock = getattr(getattr(comm, "stream", None), "socket", None)
    if sock is None or not hasattr(sock, "getpeercert"):
        return None
    der = sock.getpeercert(binary_form=True)
    if not der:
        return "it showed no certificate"
    from cryptography import x509
    from cryptography.x509.oid import ExtendedKeyUsageOID
    cert = x509.load_der_x509_certificate(der)
    try:
        usage = cert.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value
    except x509.ExtensionNotFound:
        return None
    if ExtendedKeyUsageOID.SERVER_AUTH in usage:
        return None
    return "its certificate (%s) is for connecting only, as the client's is" % cert.subject.rfc4514_string()


def dask_setup(scheduler):
    register = scheduler.handlers["register-worker"]

    async def register_if_it_can_serve(comm, **message):
        problem = cannot_serve(comm)
        if problem is None:
            return await register(comm, **message)
        text = "worker %s refused: %s; start workers with worker.pem and worker.key" % (
            message.get("address"), problem)
        logger.warning(text)
        await comm.write({"status": "error", "message": text, "time": time.time()})

    scheduler.handlers["register-worker"] = register_if_it_can_serve
