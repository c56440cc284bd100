// SPDX-License-Identifier: MIT
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

// A throw-away CA and server certificates, made with the openssl tool when a test starts.
class TestCertificates {
public:
    // isValid() is false when the openssl tool is missing or fails.
    TestCertificates();

    const QSslCertificate& ca() const { return m_ca; }

    // For api.vk.ru (and elsewhere.test, another origin on the same server), signed by ca().
    const QSslCertificate& trustedCertificate() const { return m_trusted; }
    const QSslKey& trustedKey() const { return m_trustedKey; }

    // For api.vk.ru as well, but self-signed: no client that trusts only ca() accepts it.
    const QSslCertificate& untrustedCertificate() const { return m_untrusted; }
    const QSslKey& untrustedKey() const { return m_untrustedKey; }

    bool isValid() const { return m_valid; }

private:
    QTemporaryDir m_dir;
    QSslCertificate m_ca;
    QSslCertificate m_trusted;
    QSslKey m_trustedKey;
    QSslCertificate m_untrusted;
    QSslKey m_untrustedKey;
    bool m_valid = false;
};
