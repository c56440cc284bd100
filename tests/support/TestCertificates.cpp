// SPDX-License-Identifier: MIT

#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

// Runs the openssl tool in a temporary directory to make a CA, a server certificate signed by it
// and a self-signed one for the same host, then loads them as Qt objects. The runs hand files to
// each other through that directory: the signing run needs the CA's key and certificate and the
// server's request, so their order matters. If a step fails before loading, the constructor
// returns early with m_valid still false and the certificates and keys null.
bool runOpenssl(const QString& workDir, const QStringList& arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(workDir);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is false when the tool cannot be started or takes over 30 seconds. The
    // exit code means something only after a normal exit, hence the check of the status before it.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

// An unreadable file gives an empty array, which parses to a null certificate or key and so fails
// the constructor's last check.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Arguments for a new P-256 key. With -nodes the key file is not encrypted, so neither openssl nor
// QSslKey needs a passphrase.
QStringList ecKey() {
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

} // namespace

TestCertificates::TestCertificates() {
    if (!m_dir.isValid()) {
        return;
    }
    const QString dir = m_dir.path();
    const QString serverExtensions = QStringLiteral(
        "subjectAltName=DNS:api.vk.ru,DNS:elsewhere.test\nextendedKeyUsage=serverAuth\n"
        "basicConstraints=critical,CA:FALSE\n");
    {
        // The inner scope closes the file, and so flushes it, before openssl reads it.
        QFile extensions(dir + QStringLiteral("/server.ext"));
        if (!extensions.open(QIODevice::WriteOnly) ||
            extensions.write(serverExtensions.toUtf8()) < 0) {
            return;
        }
    }
    const QString days = QStringLiteral("2");
    // The chain stops at the first run that fails. The server's request carries just a subject, so
    // its host names and CA:FALSE enter at signing, through server.ext.
    const bool made =
        runOpenssl(dir,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey() +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                   QStringLiteral("-out"), QStringLiteral("ca.crt"),
                                   QStringLiteral("-days"), days, QStringLiteral("-subj"),
                                   QStringLiteral("/CN=Quorbel Test CA"), QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
        runOpenssl(dir,
                   QStringList{QStringLiteral("req")} + ecKey() +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                   QStringLiteral("-out"), QStringLiteral("server.csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=api.vk.ru")}) &&
        runOpenssl(dir,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    QStringLiteral("server.crt"), QStringLiteral("-days"), days,
                    QStringLiteral("-extfile"), QStringLiteral("server.ext")}) &&
        runOpenssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey() +
                            QStringList{QStringLiteral("-keyout"), QStringLiteral("untrusted.key"),
                                        QStringLiteral("-out"), QStringLiteral("untrusted.crt"),
                                        QStringLiteral("-days"), days, QStringLiteral("-subj"),
                                        QStringLiteral("/CN=api.vk.ru"), QStringLiteral("-addext"),
                                        QStringLiteral("subjectAltName=DNS:api.vk.ru")});
    if (!made) {
        return;
    }
    m_ca = QSslCertificate(readFile(dir + QStringLiteral("/ca.crt")));
    m_trusted = QSslCertificate(readFile(dir + QStringLiteral("/server.crt")));
    // QSslKey has to be told the algorithm; Ec matches the keys that ecKey() asks for.
    m_trustedKey = QSslKey(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec);
    m_untrusted = QSslCertificate(readFile(dir + QStringLiteral("/untrusted.crt")));
    m_untrustedKey = QSslKey(readFile(dir + QStringLiteral("/untrusted.key")), QSsl::Ec);
    m_valid = !m_ca.isNull() && !m_trusted.isNull() && !m_trustedKey.isNull() &&
              !m_untrusted.isNull() && !m_untrustedKey.isNull();
}
