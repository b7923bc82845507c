#!/bin/sh
# Writes the S/MIME and PGP/MIME fixtures of the mail-layer tests with a throw-away key and
# certificate made in a temporary folder. Run once after a change and commit the outputs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf 'Content-Type: text/plain; charset=us-ascii\r\n\r\nSigned text.\r\n' > content.txt
header() {
  printf 'From: signer@example.com\r\nTo: reader@example.com\r\nSubject: %s\r\nMessage-ID: <%s@example.com>\r\n' "$1" "$2"
}

# S/MIME: a self-signed certificate, a detached signature and an enveloped message.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 3650 \
  -subj '/CN=signer@example.com' >/dev/null 2>&1
openssl smime -sign -in content.txt -signer cert.pem -inkey key.pem -out signed.txt >/dev/null 2>&1
{ header "SMIME signed" smime-signed; cat signed.txt; } > "$here/smime-signed.eml"
openssl smime -encrypt -aes256 -in content.txt -out encrypted.txt cert.pem >/dev/null 2>&1
{ header "SMIME encrypted" smime-encrypted; cat encrypted.txt; } > "$here/smime-encrypted.eml"

# PGP/MIME: a key without passphrase, a detached signature and an encrypted payload.
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key signer@example.com ed25519 sign never 2>/dev/null
gpg --batch --quiet --passphrase '' --quick-add-key "$(gpg --list-keys --with-colons | awk -F: '/^fpr/{print $10; exit}')" cv25519 encr never 2>/dev/null
gpg --batch --quiet --armor --detach-sign -o sig.asc content.txt
{
  header "PGP signed" pgp-signed
  printf 'MIME-Version: 1.0\r\nContent-Type: multipart/signed; micalg=pgp-sha256; protocol="application/pgp-signature"; boundary="s"\r\n\r\n'
  printf -- '--s\r\n'; cat content.txt
  printf -- '--s\r\nContent-Type: application/pgp-signature; name="signature.asc"\r\nContent-Disposition: attachment; filename="signature.asc"\r\n\r\n'
  cat sig.asc
  printf -- '--s--\r\n'
} > "$here/pgp-signed.eml"
gpg --batch --quiet --armor --trust-model always -r signer@example.com --encrypt -o enc.asc content.txt 2>/dev/null
{
  header "PGP encrypted" pgp-encrypted
  printf 'MIME-Version: 1.0\r\nContent-Type: multipart/encrypted; protocol="application/pgp-encrypted"; boundary="e"\r\n\r\n'
  printf -- '--e\r\nContent-Type: application/pgp-encrypted\r\n\r\nVersion: 1\r\n'
  printf -- '--e\r\nContent-Type: application/octet-stream; name="encrypted.asc"\r\nContent-Disposition: inline; filename="encrypted.asc"\r\n\r\n'
  cat enc.asc
  printf -- '--e--\r\n'
} > "$here/pgp-encrypted.eml"
echo "crypto fixtures written"
