"""An RFC 3161 timestamp server on this machine: HTTP in front of `openssl ts -reply`, with a
timestamping certificate from the throwaway authority."""
import http.server
import pathlib
import subprocess
import tempfile
import threading

from throwaway_signer import issue_certificate

CONFIGURATION = """[ tsa ]
default_tsa = local
[ local ]
serial = serial.txt
signer_cert = tsa.crt
signer_key = tsa.key
certs = ca.crt
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512, sha1
ess_cert_id_alg = sha256
accuracy = secs:1
"""


class TimestampServer:
    """Serves while open; `url` is where. The authority's folder must hold ca.crt and ca.key."""

    def __init__(self, authority_folder):
        self.folder = pathlib.Path(authority_folder)
        issue_certificate(self.folder, "tsa", "Quorvanta Test Timestamps", "timeStamping")
        (self.folder / "tsa.cnf").write_text(CONFIGURATION, encoding="ascii")
        (self.folder / "serial.txt").write_text("01\n", encoding="ascii")
        folder = self.folder

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                with tempfile.TemporaryDirectory() as work:
                    query = pathlib.Path(work) / "query.tsq"
                    reply = pathlib.Path(work) / "reply.tsr"
                    query.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
                    subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", str(query),
                                    "-out", str(reply)], cwd=folder, check=True, capture_output=True)
                    body = reply.read_bytes()
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *arguments):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
