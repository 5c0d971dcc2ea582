#!/usr/bin/env bash
# Writes a throw-away PKI for TLS tests into DIR:
#   ca.pem / ca.key              test CA
#   server.pem / server.key      for DNS "localhost" and IP 127.0.0.1, signed by the CA
#   other.pem / other.key        for DNS "other.example" only, signed by the CA
#   selfsigned.pem / .key        for "localhost" and 127.0.0.1, signed by itself
#   expired.pem / expired.key    for "localhost" and 127.0.0.1, signed by the CA, valid only in 2020
#   certs/                       hashed directory holding the CA, for SSL_CERT_DIR
# Every other certificate is valid from 2020 to 2049, so a test whose programs run under another
# clock than the one that made the PKI (a day back, a year on) still trusts it. EC P-256 keys keep
# generation fast. Usage: make_test_ca.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
cd "$1"

newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

leaf_ext() {  # $1 = subjectAltName value
  printf 'subjectAltName=%s\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' "$1"
}

# openssl x509 and req in OpenSSL 3.0 cannot set a start date; openssl ca can.
: > index.txt
echo 1000 > serial.txt
cat > ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
serial = serial.txt
new_certs_dir = .
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
CNF

issue() {  # $1 = name, $2 = CN, $3 = extension file, $4 = start, $5 = end, then ca options
  local name=$1 cn=$2 ext=$3 start=$4 end=$5
  shift 5
  openssl req -new -key "$name.key" -subj "/CN=$cn" -out "$name.csr"
  openssl ca -batch -notext -config ca.cnf "$@" -in "$name.csr" -startdate "$start" \
    -enddate "$end" -extfile "$ext" -out "$name.pem" 2>/dev/null
}
from=20200101000000Z until=20491231235959Z

newkey ca.key
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n' > ca.ext
issue ca "qor Test CA" ca.ext "$from" "$until" -selfsign -keyfile ca.key

signed() {  # $1 = name, $2 = CN, $3 = SAN
  newkey "$1.key"
  leaf_ext "$3" > "$1.ext"
  issue "$1" "$2" "$1.ext" "$from" "$until" -cert ca.pem -keyfile ca.key
}
signed server localhost "DNS:localhost,IP:127.0.0.1"
signed other other.example "DNS:other.example"

newkey selfsigned.key
leaf_ext "DNS:localhost,IP:127.0.0.1" > selfsigned.ext
issue selfsigned localhost selfsigned.ext "$from" "$until" -selfsign -keyfile selfsigned.key

newkey expired.key
leaf_ext "DNS:localhost,IP:127.0.0.1" > expired.ext
issue expired localhost expired.ext 20200101000000Z 20200201000000Z -cert ca.pem -keyfile ca.key

mkdir -p certs
cp ca.pem certs/
openssl rehash certs
