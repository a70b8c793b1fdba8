#!/usr/bin/python3
"""A TCP relay on 127.0.0.1 that passes a server's bytes to each client connection at a fixed
rate, as a link of that speed would: the benchmark's throttled scenarios.

nginx's own limit_rate is no such link: it limits each request, not each connection, and lets
the first second's worth of every request out at once, so that a 6 MB range at 2 MiB/s takes
2 s instead of 2.9 s and a tool that asks for many small ranges is hardly limited at all.
Here every connection gets rate bytes per second from its first byte on, whatever it asks
for; bytes towards the server pass unpaced. TLS passes through untouched.

  throttle.py --listen PORT --upstream PORT --rate-mib N

Prints "listening" once the port is open. Only loopback traffic.
"""

import argparse
import asyncio
import socket
import sys

MIB = 1024 * 1024
# The upstream socket's receive buffer: small, so that the server cannot run far ahead of
# what the client has been given (its log counts what it wrote, as for a direct client).
UPSTREAM_BUFFER = 16 * 1024
# How far behind its schedule a connection may catch up, in seconds: about two slices.
LATE_CREDIT = 0.02


async def copy(reader, writer):
    try:
        while data := await reader.read(64 * 1024):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def paced_copy(reader, writer, rate):
    """Copies at rate bytes/s in slices of 10 ms. Time spent waiting for the server earns no
    credit for later, except the last 20 ms: a late wake-up of this process (a busy machine
    overshoots every sleep) must not slow the link down, or every tool would look slower
    than the limit (28 % at a load of 7 without that credit)."""
    loop = asyncio.get_running_loop()
    slice_bytes = max(4096, rate // 100)
    due = loop.time()
    try:
        while data := await reader.read(slice_bytes):
            due = max(due, loop.time() - LATE_CREDIT)
            writer.write(data)
            await writer.drain()
            due += len(data) / rate
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def relay(client_reader, client_writer, upstream_port, rate):
    loop = asyncio.get_running_loop()
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, UPSTREAM_BUFFER)
    sock.setblocking(False)
    try:
        await loop.sock_connect(sock, ("127.0.0.1", upstream_port))
    except OSError:
        sock.close()
        client_writer.close()
        return
    up_reader, up_writer = await asyncio.open_connection(sock=sock, limit=UPSTREAM_BUFFER)
    # Either side's end ends both: a client that closes early must stop the server's sending.
    tasks = [asyncio.ensure_future(copy(client_reader, up_writer)),
             asyncio.ensure_future(paced_copy(up_reader, client_writer, rate))]
    await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
    up_writer.close()
    client_writer.close()
    for task in tasks:
        task.cancel()


async def serve(listen_port, upstream_port, rate):
    server = await asyncio.start_server(
        lambda r, w: relay(r, w, upstream_port, rate), "127.0.0.1", listen_port)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", type=int, required=True)
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--rate-mib", type=float, required=True)
    args = parser.parse_args()
    try:
        asyncio.run(serve(args.listen, args.upstream, int(args.rate_mib * MIB)))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
