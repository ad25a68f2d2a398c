"""tools/sign with a throwaway certificate: a signature osslsigncode verifies, over the unchanged image."""
import os
import pathlib
import struct
import subprocess
import unittest

from throwaway_signer import LAUNCHER_NAME, PASSWORD, SIGNER_SUBJECT, ThrowawaySigner, make_authority
from timestamp_server import TimestampServer

LAUNCHER = pathlib.Path(os.environ["QUORVANTA_LAUNCHER"])
CHECKSUM_OFFSET = 64  # of the optional header
CERTIFICATE_ENTRY_OFFSET = 144  # of the optional header of a PE32+ image: data directory 4


def optional_header(image):
    (pe_offset,) = struct.unpack_from("<I", image, 0x3C)
    assert image[pe_offset:pe_offset + 4] == b"PE\0\0"
    return pe_offset + 4 + 20


class SignTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.signer = ThrowawaySigner(LAUNCHER)
        cls.addClassCleanup(cls.signer.close)
        cls.result = cls.signer.sign()

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)

    def test_signature_verifies_against_its_authority_only(self):
        verified = self.signer.verify(self.signer.signed)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Message digest algorithm  : SHA256", verified.stdout)
        self.assertIn(f"Subject: /CN={SIGNER_SUBJECT}", verified.stdout)
        self.assertIn("Timestamp is not available", verified.stdout)

        stranger = make_authority(self.signer.folder, "stranger")
        self.assertNotEqual(self.signer.verify(self.signer.signed, stranger).returncode, 0)
        self.assertNotEqual(self.signer.verify(self.signer.unsigned).returncode, 0)

    def test_one_changed_byte_fails_verification(self):
        image = self.signer.signed.read_bytes()
        archive = image.index(b"PK\3\4")
        for place, offset in (("the DOS header", 0x40), ("the payload archive", archive + 40),
                              ("the last byte of the image", self.signer.unsigned.stat().st_size - 1)):
            with self.subTest(place):
                changed = bytearray(image)
                changed[offset] ^= 0x01
                copy = self.signer.folder / "changed.exe"
                copy.write_bytes(changed)
                verified = self.signer.verify(copy)
                self.assertNotEqual(verified.returncode, 0, verified.stdout)
                self.assertIn("MISMATCH", verified.stdout)

    def test_signing_only_fills_the_checksum_and_certificate_entry_and_appends_the_table(self):
        # The payload is an array inside the image's own sections; the certificate table lies past
        # their end, where the loader maps nothing, so the launcher reads the same bytes signed.
        unsigned = self.signer.unsigned.read_bytes()
        self.assertEqual(unsigned, LAUNCHER.read_bytes())
        signed = self.signer.signed.read_bytes()
        header = optional_header(unsigned)
        self.assertEqual(unsigned[header:header + 2], b"\x0b\x02", "not PE32+")
        ignored = {*range(header + CHECKSUM_OFFSET, header + CHECKSUM_OFFSET + 4),
                   *range(header + CERTIFICATE_ENTRY_OFFSET, header + CERTIFICATE_ENTRY_OFFSET + 8)}
        changed = [offset for offset in range(len(unsigned))
                   if offset not in ignored and signed[offset] != unsigned[offset]]
        self.assertEqual(changed, [])
        self.assertEqual(unsigned[header + CERTIFICATE_ENTRY_OFFSET:][:8], bytes(8))

        table_offset, table_size = struct.unpack_from("<II", signed, header + CERTIFICATE_ENTRY_OFFSET)
        self.assertGreaterEqual(table_offset, len(unsigned))
        self.assertEqual(table_offset + table_size, len(signed))
        self.assertEqual(signed[len(unsigned):table_offset], bytes(table_offset - len(unsigned)))

    def test_checksum_files_verify_from_their_folders(self):
        for launcher in (self.signer.unsigned, self.signer.signed):
            with self.subTest(launcher.parent.name):
                checksum_file = launcher.parent / (LAUNCHER_NAME + ".sha256")
                self.assertRegex(checksum_file.read_text(encoding="ascii"), rf"^[0-9a-f]{{64}}  {LAUNCHER_NAME}\n$")
                checked = subprocess.run(["sha256sum", "-c", checksum_file.name], cwd=launcher.parent,
                                         capture_output=True, text=True, check=False)
                self.assertEqual(checked.stdout, f"{LAUNCHER_NAME}: OK\n")
                self.assertEqual(checked.returncode, 0)

    def test_password_appears_in_no_output_and_on_no_command_line(self):
        command_lines = self.signer.command_lines.read_text(encoding="utf-8")
        self.assertIn(f" -pkcs12 {self.signer.pfx} ", command_lines)
        self.assertNotIn(PASSWORD, command_lines)
        self.assertEqual(self.result.stdout, f"Signed dist/signed/{LAUNCHER_NAME}; checksums in "
                                             f"dist/{LAUNCHER_NAME}.sha256 and dist/signed/{LAUNCHER_NAME}.sha256\n")
        self.assertNotIn(PASSWORD, self.result.stderr)


class SigningRunsTest(unittest.TestCase):
    """The password prompt, a timestamp server and the failures: a signing run each."""

    @classmethod
    def setUpClass(cls):
        cls.signer = ThrowawaySigner(LAUNCHER)
        cls.addClassCleanup(cls.signer.close)

    def test_password_typed_at_the_prompt_when_unset(self):
        result = self.signer.sign(password=None, typed=PASSWORD + "\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.signer.verify(self.signer.signed).returncode, 0)
        self.assertNotIn(PASSWORD, result.stdout + result.stderr)

    def test_timestamp_from_the_server_named(self):
        server = TimestampServer(self.signer.folder)
        self.addCleanup(server.close)

        result = self.signer.sign(timestamp_url=server.url)

        self.assertEqual(result.returncode, 0, result.stderr)
        verified = self.signer.verify(self.signer.signed)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
        self.assertIn("Subject: /CN=Quorvanta Test Timestamps", verified.stdout)

    def test_failures_leave_no_signed_launcher(self):
        # Each run starts from a good signature, so a failure that leaves it in place shows.
        for case, settings, reason in (
                ("wrong password", {"password": "wrong"}, "osslsigncode could not sign"),
                ("empty typed password", {"password": None}, "osslsigncode could not sign"),
                ("unreachable timestamp server", {"timestamp_url": "http://127.0.0.1:9/"}, "osslsigncode could not sign"),
                ("no certificate named", {"pfx": None}, "set QUORVANTA_SIGN_PFX"),
                ("certificate file missing", {"pfx": str(self.signer.folder / "none.pfx")}, "cannot read")):
            with self.subTest(case):
                self.assertEqual(self.signer.sign().returncode, 0)
                result = self.signer.sign(**settings)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("tools/sign: " + reason, result.stderr)
                self.assertNotIn(PASSWORD, result.stdout + result.stderr)
                self.assertEqual([path.name for path in (self.signer.tree / "dist" / "signed").iterdir()], [])


if __name__ == "__main__":
    unittest.main()
