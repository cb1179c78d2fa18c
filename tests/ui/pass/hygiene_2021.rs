// edition: 2021
include!("common/hygiene.rs");
