"""The service across a network: a relay in front of the fake service that
holds every byte for a one-way delay in each direction, the way a link with
that round trip would, TLS and all (it passes the bytes through unread).

The kernel here has no `netem`, so the delay is made in user space: the
relay accepts on the service's own listening sockets (the fake service
stops answering on them meanwhile) and forwards to the fake service's other
TLS port, which serves the same sites. A connection's opening costs a round
trip as TCP's handshake would: the client's first bytes reach the service
three one-way delays after it connected, as they would after SYN, SYN-ACK and
its own trip. Bytes keep their order and pace (a link's delay, not its
bandwidth: a chunk read at t is written at t + delay, the next one does not
wait for it to be written).
"""

import asyncio
import socket
import threading


class Relay:
    def __init__(self, service, port, upstream_port, one_way):
        """On `service`'s listening sockets for `port`, each connection relayed
        to `upstream_port` on the same address, `one_way` seconds each way."""
        self.service, self.port, self.upstream_port, self.one_way = service, port, upstream_port, one_way
        self.loop = None
        self.thread = None

    def __enter__(self):
        sockets = self.service.pause(self.port)
        ready = threading.Event()

        def run():
            self.loop = asyncio.new_event_loop()
            asyncio.set_event_loop(self.loop)
            self.servers = [self.loop.run_until_complete(asyncio.start_server(self._relay, sock=s)) for s in sockets]
            ready.set()
            self.loop.run_forever()
            for server in self.servers:
                server.close()
                self.loop.run_until_complete(server.wait_closed())
            tasks = asyncio.all_tasks(self.loop)
            for task in tasks:
                task.cancel()
            self.loop.run_until_complete(asyncio.gather(*tasks, return_exceptions=True))
            self.loop.close()

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()
        ready.wait()
        return self

    def __exit__(self, *exc):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join()
        self.service.resume(self.port)

    async def _relay(self, reader, writer):
        loop = asyncio.get_running_loop()
        connected = loop.time()
        peer = writer.get_extra_info("sockname")
        family = socket.AF_INET6 if ":" in peer[0] else socket.AF_INET
        try:
            up_reader, up_writer = await asyncio.open_connection(peer[0], self.upstream_port, family=family)
        except OSError:
            writer.close()
            return
        try:
            await asyncio.gather(
                self._pipe(reader, up_writer, not_before=connected + 2 * self.one_way),
                self._pipe(up_reader, writer, not_before=0.0), return_exceptions=True)
        except asyncio.CancelledError:
            pass  # the relay ends, and its connections with it
        for w in (writer, up_writer):
            w.close()

    async def _pipe(self, source, sink, not_before):
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue()

        async def deliver():
            while True:
                at, data = await queue.get()
                wait = at - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if sink.can_write_eof():
                        sink.write_eof()
                    return
                sink.write(data)
                await sink.drain()

        delivering = asyncio.ensure_future(deliver())
        try:
            while True:
                try:
                    data = await source.read(1 << 16)
                except OSError:
                    data = b""
                queue.put_nowait((max(loop.time(), not_before) + self.one_way, data))
                if not data:
                    break
            await delivering
        finally:
            delivering.cancel()
