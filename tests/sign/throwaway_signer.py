"""A throwaway certificate authority with one code-signing certificate, and tools/sign run with it.

Everything lives in a temporary folder: the keys, the PKCS#12 file, and a copy of tools/ beside a
dist/ holding the launcher, so signing never writes into the source tree.
"""
import os
import pathlib
import shutil
import subprocess
import tempfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]
LAUNCHER_NAME = "QuorvantaSocialMediaPosterSetup.exe"
PASSWORD = "correct horse battery staple"
SIGNER_SUBJECT = "Quorvanta Test Publisher"


def _openssl(folder, *arguments, env=None):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True, env=env)


def make_authority(folder, name):
    """A self-signed CA in folder: <name>.crt and <name>.key."""
    _openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", f"/CN={name}", "-keyout", f"{name}.key", "-out", f"{name}.crt",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    return pathlib.Path(folder) / f"{name}.crt"


def issue_certificate(folder, name, subject, purpose):
    """<name>.crt and <name>.key in folder, issued by its ca.crt for that extended key usage."""
    (pathlib.Path(folder) / f"{name}.ext").write_text(
        "basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\n"
        f"extendedKeyUsage = critical, {purpose}\n", encoding="ascii")
    _openssl(folder, "req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={subject}",
             "-keyout", f"{name}.key", "-out", f"{name}.csr")
    _openssl(folder, "x509", "-req", "-in", f"{name}.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.crt")


class ThrowawaySigner:
    def __init__(self, launcher):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="quorvanta-sign-"))
        self.authority = make_authority(self.folder, "ca")
        issue_certificate(self.folder, "signer", SIGNER_SUBJECT, "codeSigning")
        self.pfx = self.folder / "signer.pfx"
        _openssl(self.folder, "pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.crt",
                 "-certfile", "ca.crt", "-passout", "env:PFX_PASSWORD", "-out", self.pfx.name,
                 env=dict(os.environ, PFX_PASSWORD=PASSWORD))

        # osslsigncode as found on PATH, behind a wrapper that writes down every command line.
        self.wrappers = self.folder / "bin"
        self.wrappers.mkdir()
        self.command_lines = self.folder / "osslsigncode-command-lines.txt"
        wrapper = self.wrappers / "osslsigncode"
        wrapper.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >>"{self.command_lines}"\n'
                           f'exec "{shutil.which("osslsigncode")}" "$@"\n', encoding="utf-8")
        wrapper.chmod(0o755)

        self.tree = self.folder / "tree"
        shutil.copytree(SOURCE / "tools", self.tree / "tools")
        (self.tree / "dist").mkdir()
        self.unsigned = self.tree / "dist" / LAUNCHER_NAME
        shutil.copyfile(launcher, self.unsigned)
        self.signed = self.tree / "dist" / "signed" / LAUNCHER_NAME

    def sign(self, typed=None, **settings):
        """Runs tools/sign; settings name QUORVANTA_SIGN_* variables (password=None leaves it unset),
        typed is what the terminal gets."""
        env = {key: value for key, value in os.environ.items() if not key.startswith("QUORVANTA_SIGN_")}
        env["PATH"] = f"{self.wrappers}:{env['PATH']}"
        settings = {"pfx": str(self.pfx), "password": PASSWORD, **settings}
        env.update({f"QUORVANTA_SIGN_{key.upper()}": value for key, value in settings.items() if value is not None})
        return subprocess.run([str(self.tree / "tools" / "sign")], env=env, input=typed or "",
                              capture_output=True, text=True, check=False)

    def verify(self, path, authority=None):
        """osslsigncode's verdict against our authority (or another), timestamps included."""
        authority = str(authority or self.authority)
        return subprocess.run(["osslsigncode", "verify", "-CAfile", authority, "-TSA-CAfile", authority,
                               "-in", str(path)], capture_output=True, text=True, check=False)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)
