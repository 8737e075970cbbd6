#!/usr/bin/env bash
# The signed medium: `make medium` with a certificate signs INSTALL.EXE (osslsigncode, SHA-256) before
# SHA256SUMS is written; without one nothing is signed; a certificate it cannot use leaves no medium. The
# certificate is made here with openssl; the signed program then installs under Wine like the unsigned one
# (the install scenario of e2e-wine.sh, from the signed medium).
#
#   signed.sh PUBLISH MEDIUM TEMPLATE MANIFEST LZPACK PROGMAN OUTDIR
#       PUBLISH is tools/medium/Publish.cmake, MEDIUM the build's medium folder (left as it is)
set -uo pipefail
[ $# -eq 7 ] || { echo "usage: signed.sh PUBLISH MEDIUM TEMPLATE MANIFEST LZPACK PROGMAN OUTDIR" >&2; exit 2; }
publish=$1 medium=$2 template=$3 manifest=$4 lzpack=$5 progman=$6 out=$7
here=$(cd "$(dirname "$0")" && pwd)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$out"
mkdir -p "$out/keys"
unsigned_sum=$(sha256sum <"$medium/INSTALL.EXE")

# A code-signing certificate of our own and its key, as PKCS#12 under a random password. openssl reads
# one line a file for each password it is given, so each gets a copy of the file.
keys=$out/keys
(umask 077 && head -c 18 /dev/urandom | base64 >"$keys/password" && cp "$keys/password" "$keys/password-out")
password=$(cat "$keys/password")
openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Amvo test signer" -addext extendedKeyUsage=codeSigning \
  -keyout "$keys/key.pem" -out "$keys/cert.pem" -passout "file:$keys/password" 2>"$keys/openssl.log" &&
  openssl pkcs12 -export -in "$keys/cert.pem" -inkey "$keys/key.pem" -passin "file:$keys/password" \
    -passout "file:$keys/password-out" -out "$keys/signer.p12" 2>>"$keys/openssl.log" ||
  { cat "$keys/openssl.log" >&2; echo "openssl could not make the certificate" >&2; exit 1; }
echo "not the password" >"$keys/wrong"

# publish DIST [VARIABLE=VALUE...]: Publish.cmake into DIST with only the signing settings given; its
# output in DIST.log.
publish() {
  local dist=$1
  shift
  env -u MEDIUM_SIGN_PKCS12 -u MEDIUM_SIGN_PASSWORD_FILE -u MEDIUM_SIGN_TIMESTAMP_URL "$@" \
    cmake -DMEDIUM="$medium" -DDIST="$dist" -DSIGN=INSTALL.EXE -P "$publish" >"$dist.log" 2>&1
}

# Without a certificate: the program is the medium's, byte for byte, and carries no signature.
if ! publish "$out/plain"; then
  fail "the unsigned medium was not written"; cat "$out/plain.log" >&2
elif ! cmp -s "$medium/INSTALL.EXE" "$out/plain/INSTALL.EXE"; then
  fail "INSTALL.EXE changed without a certificate"
elif osslsigncode verify -in "$out/plain/INSTALL.EXE" >/dev/null 2>&1; then
  fail "INSTALL.EXE carries a signature without a certificate"
fi

# Settings it cannot sign with: it fails, says why, and leaves no medium behind. A time stamp server that
# does not answer is one (nothing listens on the discard port of this machine): no signature without the
# time stamp asked for.
while IFS='|' read -r case expect settings; do
  dist=$out/$case
  # shellcheck disable=SC2086  # the settings are words
  if publish "$dist" $settings; then
    fail "$case: published"
  elif ! tr -s '\n ' '  ' <"$dist.log" | grep -qF -- "$expect"; then  # cmake wraps its messages
    fail "$case: the failure does not say [$expect]:"; cat "$dist.log" >&2
  fi
  [ ! -e "$dist" ] || fail "$case: a medium was left in $dist"
done <<CASES
no-password|without the file holding its password (SIGN_PASSWORD_FILE)|MEDIUM_SIGN_PKCS12=$keys/signer.p12
no-certificate|without the certificate (SIGN_PKCS12)|MEDIUM_SIGN_PASSWORD_FILE=$keys/password
missing-certificate|no file $keys/none.p12|MEDIUM_SIGN_PKCS12=$keys/none.p12 MEDIUM_SIGN_PASSWORD_FILE=$keys/password
wrong-password|could not sign INSTALL.EXE|MEDIUM_SIGN_PKCS12=$keys/signer.p12 MEDIUM_SIGN_PASSWORD_FILE=$keys/wrong
unreachable-time-stamp|could not sign INSTALL.EXE|MEDIUM_SIGN_PKCS12=$keys/signer.p12 MEDIUM_SIGN_PASSWORD_FILE=$keys/password MEDIUM_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/
CASES

# With the certificate: signed with SHA-256, the signature verifies against it, SHA256SUMS holds the
# signed bytes, the build's copy stays unsigned (the budget and `make reproducible` count that one), and
# the password was nowhere in the output.
signed=$out/signed
if ! publish "$signed" MEDIUM_SIGN_PKCS12="$keys/signer.p12" MEDIUM_SIGN_PASSWORD_FILE="$keys/password"; then
  fail "the signed medium was not written"; cat "$signed.log" >&2
  exit 1
fi
program=$signed/INSTALL.EXE
osslsigncode verify -CAfile "$keys/cert.pem" -in "$program" >"$out/verify.log" 2>&1 ||
  { fail "the signature does not verify"; cat "$out/verify.log" >&2; }
grep -q "Message digest algorithm *: SHA256" "$out/verify.log" || fail "not signed with SHA-256"
grep -q "Subject: /CN=Amvo test signer" "$out/verify.log" || fail "not signed by the test's certificate"
grep -q "Text description: Installation d'AMVO 6" "$out/verify.log" || fail "the signature does not name the program"
(cd "$signed" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold the signed program"
[ "$(sha256sum <"$medium/INSTALL.EXE")" = "$unsigned_sum" ] || fail "the build's INSTALL.EXE was changed"
[ "$(stat -c %s "$program")" -gt "$(stat -c %s "$medium/INSTALL.EXE")" ] || fail "the signed program is no larger"
[ -x "$program" ] || fail "the signed program lost its execute bit"
grep -q "INSTALL.EXE signed: " "$signed.log" || fail "the report does not give the signed size"
if grep -rqF -- "$password" "$out"/*.log; then fail "the password appears in the output"; fi
[ -z "$(ls "$signed" | grep -v -e '\.[a-z][a-z]_$' -e '^INSTALL.EXE$' -e '^SHA256SUMS$')" ] ||
  fail "files other than the medium's in $signed: $(ls "$signed")"

# The signed program installs under Wine as the unsigned one does.
if ! "$here/e2e-wine.sh" install "$template" "$signed" "$manifest" "$lzpack" "$progman" "$out/install"; then
  fail "the signed INSTALL.EXE did not install under Wine"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "signed medium: verified, listed in SHA256SUMS, installs under Wine"
