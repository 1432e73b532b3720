 DELETE FROM Parametres
 WHERE `Agence` = :Agence 
 AND `Utilisateur` IS NOT NULL 
 AND `Section` = :Section 
 AND (`Cle` = :Cle OR `Cle` = :Valeur)