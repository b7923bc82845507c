// The log-in methods of the session settings, as bits, and their SASL names.
#pragma once

namespace skylark {

enum MailAuthType : int {
  MailAuthTypeAuto = 0,  // the best the server offers
  MailAuthTypeCRAMMD5 = 1,
  MailAuthTypePlain = 2,
  MailAuthTypeGSSAPI = 4,
  MailAuthTypeDigestMD5 = 8,
  MailAuthTypeLogin = 16,
  MailAuthTypeSRP = 32,
  MailAuthTypeNTLM = 64,
  MailAuthTypeKerberosV4 = 128,
  MailAuthTypeXOAuth2 = 256,
};

// The SASL mechanism of one method; null for automatic, XOAUTH2 and unknown values.
inline const char* saslMechanismName(int authType) {
  switch (authType) {
    case MailAuthTypeCRAMMD5: return "CRAM-MD5";
    case MailAuthTypePlain: return "PLAIN";
    case MailAuthTypeGSSAPI: return "GSSAPI";
    case MailAuthTypeDigestMD5: return "DIGEST-MD5";
    case MailAuthTypeLogin: return "LOGIN";
    case MailAuthTypeSRP: return "SRP";
    case MailAuthTypeNTLM: return "NTLM";
    case MailAuthTypeKerberosV4: return "KERBEROS_V4";
    default: return nullptr;
  }
}

}  // namespace skylark
