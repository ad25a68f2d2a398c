"""Every launcher case again, on a copy signed by tools/sign with a throwaway certificate: the
signature lies outside the image, so the signed launcher behaves exactly as the unsigned one."""
import test_launcher
from throwaway_signer import ThrowawaySigner


class SignedLauncherTest(test_launcher.LauncherTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        signer = ThrowawaySigner(test_launcher.LAUNCHER)
        cls.addClassCleanup(signer.close)
        signing = signer.sign()
        if signing.returncode != 0:
            raise AssertionError("tools/sign failed: " + signing.stderr)
        cls.launcher = signer.signed


if __name__ == "__main__":
    import unittest
    unittest.main()
