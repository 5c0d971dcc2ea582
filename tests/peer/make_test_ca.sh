#!/usr/bin/env bash
# Writes a throw-away PKI for TLS tests into DIR:
#   ca.pem / ca.key              test CA
#   server.pem / server.key      for DNS "localhost" and IP 127.0.0.1, signed by the CA
#   other.pem / other.key        for DNS "other.example" only, signed by the CA
#   selfsigned.pem / .key        for "localhost" and 127.0.0.1, signed by itself
#   expired.pem / expired.key    for "localhost" and 127.0.0.1, signed by the CA, valid only in 2020
#   certs/                       hashed directory holding the CA, for SSL_CERT_DIR
# EC P-256 keys keep generation fast. Usage: make_test_ca.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
cd "$1"

newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

leaf_ext() {  # $1 = subjectAltName value
  printf 'subjectAltName=%s\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' "$1"
}

newkey ca.key
openssl req -x509 -new -key ca.key -sha256 -days 3650 -subj "/CN=qor Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem

signed() {  # $1 = name, $2 = CN, $3 = SAN
  newkey "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  leaf_ext "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
signed server localhost "DNS:localhost,IP:127.0.0.1"
signed other other.example "DNS:other.example"

newkey selfsigned.key
openssl req -x509 -new -key selfsigned.key -sha256 -days 825 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -out selfsigned.pem

# openssl x509 in OpenSSL 3.0 cannot set a past start date; openssl ca can.
newkey expired.key
openssl req -new -key expired.key -subj "/CN=localhost" -out expired.csr
leaf_ext "DNS:localhost,IP:127.0.0.1" > expired.ext
: > index.txt
echo 1000 > serial.txt
cat > ca.cnf <<'EOF'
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
EOF
openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr \
  -startdate 20200101000000Z -enddate 20200201000000Z -extfile expired.ext -out expired.pem \
  2>/dev/null

mkdir -p certs
cp ca.pem certs/
openssl rehash certs
