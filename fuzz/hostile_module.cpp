int hostile_placeholder;
