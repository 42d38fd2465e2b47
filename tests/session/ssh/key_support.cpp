/*
 * Generates a fresh libssh private key of the named kind and returns its public half as a
 * PublicKey.
 */
#include "key_support.hpp"

#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <cstdio>

namespace quill::test {

session::ssh::PublicKey make_key(const std::string& kind) {
    ssh_key private_key = nullptr;
    int rc = SSH_ERROR;
    // An unknown kind matches no branch, leaves rc at SSH_ERROR and is reported as a test failure
    // for that kind.
    if (kind == "ed25519") rc = ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &private_key);
    if (kind == "ecdsa") rc = ssh_pki_generate(SSH_KEYTYPE_ECDSA_P256, 256, &private_key);
    if (kind == "ecdsa384") rc = ssh_pki_generate(SSH_KEYTYPE_ECDSA_P384, 384, &private_key);
    if (kind == "ecdsa521") rc = ssh_pki_generate(SSH_KEYTYPE_ECDSA_P521, 521, &private_key);
    if (kind == "rsa") rc = ssh_pki_generate(SSH_KEYTYPE_RSA, 2048, &private_key);
    // EXPECT rather than ASSERT, since an ASSERT cannot return from a function with a value.
    EXPECT_EQ(rc, SSH_OK) << kind;
    ssh_key public_key = nullptr;
    EXPECT_EQ(ssh_pki_export_privkey_to_pubkey(private_key, &public_key), SSH_OK);
    ssh_key_free(private_key);
    return session::ssh::PublicKey(public_key);
}

}  // namespace quill::test
