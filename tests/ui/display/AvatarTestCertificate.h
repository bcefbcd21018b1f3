// A self-signed certificate for 127.0.0.1 and its key, made for these
// tests only (the avatar fetch's TLS server on loopback).
#pragma once

namespace varn::ui {

inline constexpr const char* kAvatarTestCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBkDCCATagAwIBAgIUJ0AwRDRYcmlkEvWTGzntAJIibdMwCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTE4MTEyMloYDzIxMjYxMTIx\n"
    "MTgxMTIyWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAASgsvg4mBEX8X6lP4lvhCIs8Ulo0Ipoz1gc0/nbS+z9F0G+Ul4uiHAb\n"
    "kH0XYkCJBvok9MJvqe/X9AZYDOqkQCeZo2QwYjAdBgNVHQ4EFgQUUCZHT+Qrn7Js\n"
    "M+PD6zkli4ffGukwHwYDVR0jBBgwFoAUUCZHT+Qrn7JsM+PD6zkli4ffGukwDwYD\n"
    "VR0RBAgwBocEfwAAATAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUC\n"
    "IQDL85gnUUKV9hmfcUy/tvZFL5zdCE5rAfiI4NjeQ2gWiwIgdWWxkRBrEWVfunMK\n"
    "0opBm+zBZ8V0RvFzjDJQ10LTLIk=\n"
    "-----END CERTIFICATE-----\n";

inline constexpr const char* kAvatarTestKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg/mCvUe7MdEqkkmUX\n"
    "/WloRh5HxUoh90HfOu0rkLo6aJ6hRANCAASgsvg4mBEX8X6lP4lvhCIs8Ulo0Ipo\n"
    "z1gc0/nbS+z9F0G+Ul4uiHAbkH0XYkCJBvok9MJvqe/X9AZYDOqkQCeZ\n"
    "-----END PRIVATE KEY-----\n";

}  // namespace varn::ui
