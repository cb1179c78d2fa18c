// editions: 2018 2021 2024
include!("common/hygiene.rs");
