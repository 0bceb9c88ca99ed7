#!/bin/sh
# Throw-away certificates for the service emulator, made fresh by each test
# run in the directory given as $1:
#   ca.crt/ca.key               the test CA
#   server.crt/server.key       localhost and 127.0.0.1, signed by the test CA
#   wronghost.crt/wronghost.key signed by the test CA for another name only
#   stranger.crt/stranger.key   localhost and 127.0.0.1, signed by an unrelated CA
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
# P-256 keys: as good as RSA for the tests and generated in milliseconds.
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ca() {  # name subject
    key "$1.key"
    openssl req -x509 -new -key "$1.key" -out "$1.crt" -days 30 -subj "$2" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
leaf() {  # name ca san
    key "$1.key"
    openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=tavrelo test server" 2>/dev/null
    printf "subjectAltName=%s\nextendedKeyUsage=serverAuth\n" "$3" > "$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial \
        -out "$1.crt" -days 30 -extfile "$1.ext" 2>/dev/null
}
ca ca "/CN=Tavrelo Test CA"
ca other "/CN=Unrelated Test CA"
leaf server ca "DNS:localhost,IP:127.0.0.1"
leaf wronghost ca "DNS:elsewhere.invalid"
leaf stranger other "DNS:localhost,IP:127.0.0.1"
