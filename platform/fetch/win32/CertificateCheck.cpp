// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/win32/CertificateCheck.h"

#include "platform/core/win32/WideText.h"
#include "platform/fetch/TlsFailure.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The SSL policy's own flags (SECURITY_FLAG_IGNORE_UNKNOWN_CA,
// SECURITY_FLAG_IGNORE_CERT_CN_INVALID), which only the WinINet and WinHTTP headers declare.
constexpr DWORD IgnoreUnknownCa = 0x00000100;
constexpr DWORD IgnoreName = 0x00001000;

struct TCertificateFree {
    void operator()(const CERT_CONTEXT* certificate) const {
        CertFreeCertificateContext(certificate);
    }
};
struct TStoreClose {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct TChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using TCertificate = std::unique_ptr<const CERT_CONTEXT, TCertificateFree>;
using TStore = std::unique_ptr<void, TStoreClose>;
using TChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainFree>;

// The DER form of each certificate of a PEM text.
std::vector<std::string> DecodePem(std::string_view pem) {
    constexpr std::string_view Begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view End = "-----END CERTIFICATE-----";
    std::vector<std::string> certificates;
    for (std::size_t at = pem.find(Begin); at != std::string_view::npos; at = pem.find(Begin, at)) {
        const std::size_t end = pem.find(End, at);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string block(pem.substr(at, end + End.size() - at));
        DWORD size = 0;
        if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                 CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            std::string der(size, '\0');
            if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                     CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                     &size, nullptr, nullptr)) {
                der.resize(size);
                certificates.push_back(std::move(der));
            }
        }
        at = end + End.size();
    }
    return certificates;
}

// The certificates the server sent beside its own, and the extra CAs: where the chain may be
// built through, not what it is trusted for.
TStore ChainStore(const CERT_CONTEXT& remote, const std::vector<std::string>& extraCas) {
    if (extraCas.empty()) {
        return TStore(CertDuplicateStore(remote.hCertStore));
    }
    TStore collection(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    TStore cas(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!collection || !cas) {
        FailTls(TTlsFailure::CertificateUncheckable);
    }
    for (const std::string& der : extraCas) {
        CertAddEncodedCertificateToStore(
            cas.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr);
    }
    // A collection keeps its siblings open after our handles go.
    CertAddStoreToCollection(collection.get(), remote.hCertStore, 0, 0);
    CertAddStoreToCollection(collection.get(), cas.get(), 0, 0);
    return collection;
}

// `host` null: the name is not the policy's to check.
DWORD PolicyError(const CERT_CHAIN_CONTEXT* chain, wchar_t* host, DWORD flags, DWORD checks) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = checks | (host == nullptr ? IgnoreName : 0);
    ssl.pwszServerName = host;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = flags;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
        return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
    }
    return status.dwError;
}

bool RootIsOneOf(const CERT_CHAIN_CONTEXT* chain, const std::vector<std::string>& cas) {
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
        return false;
    }
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    const std::string_view encoded(reinterpret_cast<const char*>(root->pbCertEncoded),
                                   root->cbCertEncoded);
    for (const std::string& ca : cas) {
        if (encoded == ca) {
            return true;
        }
    }
    return false;
}

// Whether one of the certificate's iPAddress entries is the peer's address. The SSL policy matches
// the server's name against DNS entries alone under Wine, so an address is matched here, on both.
bool HoldsAddress(const CERT_CONTEXT& certificate, const TTlsPeer& peer) {
    const CERT_INFO& info = *certificate.pCertInfo;
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension);
    if (extension == nullptr) {
        return false;
    }
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, 0, nullptr, nullptr, &size)) {
        return false;
    }
    std::vector<std::uint64_t> decoded(size / sizeof(std::uint64_t) + 1); // aligned for the struct
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, 0, nullptr, decoded.data(), &size)) {
        return false;
    }
    const auto& names = *reinterpret_cast<const CERT_ALT_NAME_INFO*>(decoded.data());
    for (DWORD at = 0; at < names.cAltEntry; ++at) {
        const CERT_ALT_NAME_ENTRY& entry = names.rgAltEntry[at];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            peer.IsAddress(
                {reinterpret_cast<const char*>(entry.IPAddress.pbData), entry.IPAddress.cbData})) {
            return true;
        }
    }
    return false;
}

// The chain parameters of every check: a server's certificate, for server authentication.
struct TServerAuthUsage {
    LPSTR Usages[1] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA Parameters{};

    TServerAuthUsage() {
        Parameters.cbSize = sizeof Parameters;
        Parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        Parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
        Parameters.RequestedUsage.Usage.rgpszUsageIdentifier = Usages;
    }
};

// From what the server sent and what the system holds alone: an intermediate fetched from the
// certificate's own address would come outside the fetch's deadlines, and would let a server
// pass that sends an incomplete chain.
constexpr DWORD ChainFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AIA;

// The roots, then one chain built (of a root itself), so that the system's chain engine and its
// stores are made here: under Wine the roots take longer than a handshake to read and the first
// chain some 50 ms more, each of which the first check would otherwise wait for.
void CALLBACK ReadTrustedRoots(PTP_CALLBACK_INSTANCE, void*) {
    const TStore roots(CertOpenSystemStoreW(0, L"ROOT"));
    if (!roots) {
        return;
    }
    if (const TCertificate root{CertEnumCertificatesInStore(roots.get(), nullptr)}) {
        TServerAuthUsage usage;
        const CERT_CHAIN_CONTEXT* chain = nullptr;
        if (CertGetCertificateChain(nullptr, root.get(), nullptr, roots.get(), &usage.Parameters,
                                    ChainFlags, nullptr, &chain)) {
            CertFreeCertificateChain(chain);
        }
    }
}

} // namespace

void BeginReadingTrustedRoots() {
    static std::once_flag started;
    // The pool owns its threads; one still reading when the program ends ends with it.
    std::call_once(started,
                   [] { TrySubmitThreadpoolCallback(ReadTrustedRoots, nullptr, nullptr); });
}

void CheckServerCertificate(CtxtHandle& context, const TTlsPeer& peer,
                            const std::string& extraCaPem) {
    const CERT_CONTEXT* remoteRaw = nullptr;
    if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remoteRaw) !=
            SEC_E_OK ||
        remoteRaw == nullptr) {
        FailTls(TTlsFailure::NoCertificate);
    }
    const TCertificate remote(remoteRaw);
    const std::vector<std::string> extraCas = DecodePem(extraCaPem);
    const TStore store = ChainStore(*remote, extraCas);

    TServerAuthUsage usage;
    const CERT_CHAIN_CONTEXT* chainRaw = nullptr;
    if (!CertGetCertificateChain(nullptr, remote.get(), nullptr, store.get(), &usage.Parameters,
                                 ChainFlags, nullptr, &chainRaw)) {
        FailTls(TTlsFailure::CertificateUncheckable);
    }
    const TChain chain(chainRaw);

    // Our own CA: the one check it may pass by is that of the system's roots, and only for a root
    // that is exactly that CA; the name, dates and usage still count.
    const bool ownRoot = !extraCas.empty() && RootIsOneOf(chain.get(), extraCas);
    // The chain's own status as well as the policy's verdict: Wine's SSL policy passes a chain
    // that ends short of any root (CERT_TRUST_IS_PARTIAL_CHAIN).
    const DWORD allowed = ownRoot ? CERT_TRUST_IS_UNTRUSTED_ROOT : CERT_TRUST_NO_ERROR;
    if ((chain->TrustStatus.dwErrorStatus & ~allowed) != 0) {
        FailTls(TTlsFailure::CertificateRefused, HexText(chain->TrustStatus.dwErrorStatus));
    }
    std::wstring name = WideCopyOf(TextOfUtf8(peer.Name));
    wchar_t* const host = peer.SendsServerName() ? name.data() : nullptr;
    DWORD error = PolicyError(chain.get(), host, 0, 0);
    if (error == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT) && ownRoot) {
        error = PolicyError(chain.get(), host, CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG,
                            IgnoreUnknownCa);
    }
    if (error == 0 && !peer.SendsServerName() && !HoldsAddress(*remote, peer)) {
        error = static_cast<DWORD>(CERT_E_CN_NO_MATCH);
    }
    if (error != 0) {
        FailTls(TTlsFailure::CertificateRefused, HexText(error));
    }
}
