import base64
import http.server
import threading
import time

import pytest


@pytest.fixture(autouse=True)
def outside_xdist_worker(monkeypatch):
    # Each test states for itself whether it runs as a pytest-xdist worker.
    monkeypatch.delenv("_KESTROVA_XDIST", raising=False)


@pytest.fixture
def xdist_worker(monkeypatch):
    monkeypatch.setenv("_KESTROVA_XDIST", "1")


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except ConnectionResetError:
            # A client that gives up on a response resets the kept-alive connection; the server
            # thread meets that when it waits for the next request. Tests that expect it say so.
            if not self.server.disconnects_expected:
                raise

    def do_GET(self):
        server = self.server
        server.seen.append({"path": self.path, "authorization": self.headers.get("Authorization")})
        route = server.routes.get(self.path.split("?", 1)[0])
        if route is None:
            self._send(404, b"not found")
            return
        route(self)

    def _send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class LocalServer:
    """An HTTP server on 127.0.0.1 with routes set per test."""

    def __init__(self):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.routes = {}
        self.httpd.seen = []
        self.httpd.disconnects_expected = False
        self.thread = threading.Thread(target=self.httpd.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    @property
    def seen(self):
        return self.httpd.seen

    def url(self, path):
        return self.origin + path

    def body(self, path, body, status=200, content_type="application/json"):
        data = body.encode() if isinstance(body, str) else body
        self.httpd.routes[path] = lambda h: h._send(status, data, [("Content-Type", content_type)])

    def expect_disconnects(self):
        """The client will drop connections without reading to the end (the server stays quiet)."""
        self.httpd.disconnects_expected = True

    def redirect(self, path, location, status=302):
        self.httpd.routes[path] = lambda h: h._send(status, b"", [("Location", location)])

    def basic_auth(self, path, user, password, body):
        expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()

        def route(h):
            if h.headers.get("Authorization") == expected:
                h._send(200, body.encode(), [("Content-Type", "application/json")])
            else:
                h._send(401, b"", [("WWW-Authenticate", 'Basic realm="x"')])

        self.httpd.routes[path] = route

    def silent(self, path, seconds):
        """Accepts the request and sends nothing for `seconds`."""
        self.httpd.routes[path] = lambda h: time.sleep(seconds)

    def huge(self, path, size, announce_length):
        """Sends `size` bytes of spaces, announcing the length or streaming in chunks."""

        def route(h):
            h.send_response(200)
            h.send_header("Content-Type", "application/json")
            if announce_length:
                h.send_header("Content-Length", str(size))
                h.end_headers()
                return  # the client refuses on the announced length alone
            h.send_header("Transfer-Encoding", "chunked")
            h.end_headers()
            chunk = b" " * (1 << 20)
            try:
                for _ in range(size // len(chunk)):
                    h.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                h.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client stopped reading, as it should

        self.httpd.routes[path] = route

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@pytest.fixture
def server(monkeypatch):
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"):
        monkeypatch.delenv(name, raising=False)
    local = LocalServer()
    yield local
    local.close()
